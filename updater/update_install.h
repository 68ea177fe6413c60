#pragma once

// Installing a downloaded update: only a signed archive of a newer version, unpacked where
// nothing can reach outside the program folder, put in place so that a failure leaves the folder
// as it was.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/program_version.h"

namespace tovrin {

struct UpdatePackage {
    std::filesystem::path archive;    // saved under the name it was offered as
    std::filesystem::path signature;  // the archive's ".sig"; may be missing
    std::string version;              // the version the user accepted
};

struct InstallOptions {
    std::string publicKeyHex;  // the key the signature must verify with; none installs nothing
    // The version this updater came with: nothing older or equal is installed, also where the
    // folder records no installation of its own (kInstalledVersionFile).
    double installedVersion = AppVersion;
    // Names in the program folder that must be runnable after the update (the main program, the
    // updater); otherwise nothing is installed.
    std::vector<std::string> executables;
    // The bytes free for the program folder (the system's count; tests pretend).
    std::function<std::uint64_t(const std::filesystem::path& folder)> freeSpace;
};

// Checks the signature and that the version is newer than the installed one, unpacks the archive
// into a hidden staging folder inside the program folder (so every move is a rename on one file
// system), adds the version record and moves the files into place, the replaced ones kept in a
// backup folder until all are in. Both folders are removed whatever happens. Throws UpdateError,
// saying why; the program folder is then as it was.
void InstallUpdate(const UpdatePackage& package, const std::filesystem::path& programDir,
                   const InstallOptions& options);

// The system's count of bytes free to this user in the folder's file system.
std::uint64_t FreeSpace(const std::filesystem::path& folder);

}  // namespace tovrin
