#pragma once

// Finding and ending the running copies of one program, for the updater: only processes of this
// user whose executable is exactly the given file, never every process of a name.

#include <chrono>
#include <filesystem>
#include <vector>

namespace tovrin {

using ProcessId = int;

// The processes of the current user running `executable` (compared as the canonical path the
// system reports for each process's executable).
std::vector<ProcessId> FindProcessesOf(const std::filesystem::path& executable);

// Asks each process to end (SIGTERM), waits up to `grace` for them to go, then ends the ones left
// (SIGKILL) and waits for those too. Processes already gone are skipped. True when every one has
// ended.
bool EndProcesses(const std::vector<ProcessId>& processes, std::chrono::milliseconds grace);

}  // namespace tovrin
