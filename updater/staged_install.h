#pragma once

// Putting an unpacked update in place so that the program folder is never left half updated.

#include <filesystem>

namespace tovrin {

// Moves every file under `staging` to the same place under `programDir`, each by one rename,
// after moving the file it replaces into `backup` (a folder on the same file system, kept until
// every file is in). Any failure moves the new files out and the old ones back, removes the
// folders it made, and throws UpdateError; the program folder is then as it was.
void InstallStaged(const std::filesystem::path& staging, const std::filesystem::path& programDir,
                   const std::filesystem::path& backup);

}  // namespace tovrin
