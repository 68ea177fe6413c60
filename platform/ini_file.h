#pragma once

// An INI file of sections and key=value lines, UTF-8 on disk. Section and key names compare
// without regard to ASCII letter case. Every read looks at the file as it is now; every write is
// on disk, atomically replaced, before it returns. Lines the program did not write (comments,
// unknown keys, their order) are kept as they stand.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "atomic_file.h"

namespace tovrin {

// A write the system refused; the message is "Unable to write to <path>".
using IniWriteError = FileWriteError;

class IniFile {
  public:
    // Texts longer than this many characters are read cut to it.
    static constexpr std::size_t kMaxTextLength = 2047;

    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }

    // A missing file, section or key gives the default.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Decimal, or hexadecimal with 0x/0X; a missing or malformed value gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // Read as an integer: any value other than 0 is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // The names of all sections, in file order.
    std::vector<std::string> ReadSections() const;

    // Each throws IniWriteError when the file cannot be written; the file is then unchanged.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

  private:
    std::filesystem::path path_;
};

}  // namespace tovrin
