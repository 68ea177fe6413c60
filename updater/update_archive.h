#pragma once

// Unpacking an update archive (ZIP) where nothing in it can reach outside: every entry is checked
// before anything is written, and the whole archive is refused for one bad entry.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tovrin {

// Whether the stored name is one the updater writes: a relative path of plain names separated by
// "/" (a folder's ends in "/"), none of them "." or "..", empty, or holding a backslash, a colon
// or a control character, valid UTF-8, at most 255 bytes a name and 1024 in all.
bool IsSafeEntryName(std::string_view name);

// Checks every entry of the archive (its name, none of the updater's own names at the top, that it
// is a plain file or folder — no link, device or pipe —, not encrypted, its size) and that the
// declared sizes fit `freeSpace` bytes, then writes the entries under `staging` (an empty folder),
// each file no larger than declared. Throws UpdateError; what was written under `staging` is then
// the caller's to remove.
void ExtractUpdate(const std::filesystem::path& archive, const std::filesystem::path& staging,
                   std::uint64_t freeSpace);

}  // namespace tovrin
