#pragma once

// An INI file of sections and key=value lines, UTF-8 on disk. Section and key names compare
// without regard to ASCII letter case. Every read looks at the file as it is now; every write is
// on disk, atomically replaced, before it returns, and holds a lock on the file from reading it to
// replacing it, so that two programs changing the file at once never undo each other's change.
// Lines the program did not write (comments, unknown keys, their order) are kept as they stand.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"

namespace tovrin {

using IniEntries = std::vector<std::pair<std::string, std::string>>;

struct IniSection {
    std::string name;
    IniEntries entries;  // in file order

    // The first entry's value for the key (letter case ignored), or the default.
    std::string Value(std::string_view key, std::string_view defaultValue = {}) const;
};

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
    // Every section with its entries, in file order, from one reading of the file.
    std::vector<IniSection> ReadAll() const;
    // The same without building them: `section` for each section, then `entry` for each of its
    // entries, in file order (values cut as ReadString cuts them). For long files read once.
    void Visit(
        const std::function<void(std::string_view name)>& section,
        const std::function<void(std::string_view key, std::string_view value)>& entry) const;

    // Each fails (WriteFailure) when the file cannot be written; the file is then unchanged.
    Status WriteString(std::string_view section, std::string_view key, std::string_view value);
    Status WriteInteger(std::string_view section, std::string_view key, int value);
    Status WriteBool(std::string_view section, std::string_view key, bool value);
    // Several keys of one section in one replace: a crash leaves all of them or none.
    Status WriteSection(std::string_view section, const IniEntries& entries);

    // Removes what a writer killed mid-write left beside the file.
    void RemoveStaleTemporaries();

  private:
    std::filesystem::path LockPath() const;

    std::filesystem::path path_;
};

// The name as the file will hold it: line breaks become blanks and surrounding blanks and tabs
// go, as a reader trims them, so that a name written once is found again by every later write.
std::string IniName(std::string_view name);

}  // namespace tovrin
