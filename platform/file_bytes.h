#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovrin {

// The file in one read, or its first `limit` bytes; nothing when it cannot be opened or read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path,
                                         std::size_t limit = std::string::npos);

// Whether the two files hold the same bytes; false when either cannot be read.
bool SameFileBytes(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tovrin
