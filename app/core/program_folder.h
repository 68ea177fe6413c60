#pragma once

// Where the program keeps its files: the portable folder beside the executable, or the user's
// configuration folder for a program a package manager installed.

#include <filesystem>
#include <optional>
#include <string>

namespace tovrin {

// TOVRIN_HOME, when set: the folder that replaces the program folder.
std::optional<std::filesystem::path> ProgramFolderOverride();
// Whether a package manager installed the program (it left a marker in ../share/tovrin beside
// the executable's folder) or the executable's folder cannot be written. Settings then live in
// the user's configuration folder, and updates come from the package manager.
bool IsInstalledByPackage();
// The program folder: setup.ini and History.ini live here. TOVRIN_HOME when set; for an
// installed program $XDG_CONFIG_HOME/Tovrin (made on first use); otherwise the executable's
// folder, the portable folder.
std::filesystem::path ProgramFolder();
// The running program's executable file name, without its folder ("Tovrin").
std::string RunningExecutableName();

}  // namespace tovrin
