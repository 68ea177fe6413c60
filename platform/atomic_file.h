#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace tovrin {

// A file the system refused to write; the message is "Unable to write to <path>".
class FileWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Replaces the file's content with `bytes`: written to a temporary file in the same folder, then
// renamed over it, so the file is never seen half-written. Throws FileWriteError.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tovrin
