#pragma once

// Putting an unpacked update in place so that the program folder is never left half updated.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// Moves every file under `staging` to the same place under `programDir`, each by one rename,
// after moving the file it replaces into `backup` (a folder on the same file system, kept until
// every file is in). A replaced file keeps the permissions of the one it replaces. Once all are
// in, each of `executables` (names in `programDir`) must be a file its owner can run. Any failure
// moves the new files out and the old ones back, removes the folders it made, and throws
// UpdateError; the program folder is then as it was. Before the first move, the list of moves is
// written to `backup`/kJournalName and flushed, headed by the backup folder's own name; it is
// removed first once all are in, so a journal found later means an installation that was cut off.
void InstallStaged(const std::filesystem::path& staging, const std::filesystem::path& programDir,
                   const std::filesystem::path& backup,
                   const std::vector<std::string>& executables = {});

// Puts back the program folder of every installation cut off by a crash or a kill (a backup
// folder whose journal is still there, names that folder and lists only paths inside the program
// folder), then removes what such runs left behind. Returns how many were put back.
int RecoverInterruptedInstalls(const std::filesystem::path& programDir);

// The backup folder's journal, and the prefixes of the folders an installation makes.
inline constexpr char kJournalName[] = "journal";
inline constexpr char kWorkPrefix[] = ".pellmoor-";
inline constexpr char kStagingPrefix[] = ".pellmoor-staging-";
inline constexpr char kBackupPrefix[] = ".pellmoor-backup-";
// Beside the programs: the version the last installation put there (written by it).
inline constexpr char kInstalledVersionFile[] = "Pellmoor.version";

// Whether a name at the top of the program folder is one the updater keeps for itself (its
// working folders, its version record): no archive entry may use one.
bool IsUpdaterOwnName(std::string_view name);

}  // namespace tovrin
