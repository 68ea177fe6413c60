#pragma once

// Putting an unpacked update in place so that the program folder is never left half updated.

#include <filesystem>

namespace tovrin {

// Moves every file under `staging` to the same place under `programDir`, each by one rename,
// after moving the file it replaces into `backup` (a folder on the same file system, kept until
// every file is in). Any failure moves the new files out and the old ones back, removes the
// folders it made, and throws UpdateError; the program folder is then as it was. Before the first
// move, the list of moves is written to `backup`/kJournalName and flushed; it is removed first
// once all are in, so a journal found later means an installation that was cut off.
void InstallStaged(const std::filesystem::path& staging, const std::filesystem::path& programDir,
                   const std::filesystem::path& backup);

// Puts back the program folder of every installation cut off by a crash or a kill (a backup
// folder whose journal is still there), then removes what such runs left behind. Returns how
// many were put back.
int RecoverInterruptedInstalls(const std::filesystem::path& programDir);

// The backup folder's journal, and the prefixes of the folders an installation makes.
inline constexpr char kJournalName[] = "journal";
inline constexpr char kStagingPrefix[] = ".pellmoor-staging-";
inline constexpr char kBackupPrefix[] = ".pellmoor-backup-";

}  // namespace tovrin
