/*
 * Runs one installation in a fixed order. The signature must verify and the signed version must
 * beat the installed one. Then any cut-off installation is put back, the archive is unpacked into
 * a staging WorkFolder, the version record is added, and InstallStaged moves everything in using a
 * backup WorkFolder. Checks that fail before the staging folder exists throw without touching the
 * program folder.
 */
#include "update_install.h"

#include <algorithm>
#include <cstdio>

#include "common/version_number.h"
#include "platform/atomic_file.h"
#include "platform/file_bytes.h"
#include "updater/staged_install.h"
#include "updater/update_archive.h"
#include "updater/update_error.h"
#include "updater/update_signature.h"
#include "updater/work_folder.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// The newer of the folder's record and the updater's own version.
double InstalledVersion(const fs::path& programDir, double updaterVersion) {
    // The record is read up to 64 bytes. A missing or unparsable record counts as 0, so the
    // updater's version decides. Example: record "2.10" and updater 2.05 give 2.10.
    const auto record = ReadFileBytes(programDir / kInstalledVersionFile, 64);
    const auto recorded = record ? ParseVersion(*record) : std::nullopt;
    return std::max(updaterVersion, recorded.value_or(0));
}

std::string VersionText(double version) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", version);
    return text;
}

}  // namespace

std::uint64_t FreeSpace(const fs::path& folder) {
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    // A failed query reports 0 bytes free, so any archive declaring content is then refused for
    // space.
    return ec ? 0 : space.available;
}

void InstallUpdate(const UpdatePackage& package, const fs::path& programDir,
                   const InstallOptions& options) {
    if (options.publicKeyHex.empty()) {
        throw UpdateError("本程序没有升级签名的公钥，无法确认升级包的来源，已放弃升级。");
    }
    const auto signature = ReadFileBytes(package.signature, 4096);
    if (!signature || signature->empty()) {
        throw UpdateError("升级包没有签名，无法确认它的来源，已放弃升级。");
    }
    if (!VerifyUpdateSignature(package.archive, *signature, package.version,
                               options.publicKeyHex)) {
        throw UpdateError("升级包的签名不符（被改动过，或不是名为 " +
                          package.archive.filename().string() + " 的版本 " + package.version +
                          " 的升级包），已放弃升级。");
    }
    // Signed, so the version is the publisher's: an old signed archive offered again (or the
    // values an earlier update left) never takes a folder back.
    const double installed = InstalledVersion(programDir, options.installedVersion);
    const auto offered = ParseVersion(package.version);
    // An unparsable version is refused like an older one. An equal version is not newer, so the
    // same version is never reinstalled.
    if (!offered || *offered <= installed) {
        throw UpdateError("升级包的版本 " + package.version + " 不比已安装的版本 " +
                          VersionText(installed) + " 新，没有做任何改动。");
    }
    RecoverInterruptedInstalls(programDir);  // a cut-off run first, so it cannot mix with this
    const WorkFolder staging(programDir, kStagingPrefix);
    const auto freeSpace = options.freeSpace ? options.freeSpace : FreeSpace;
    ExtractUpdate(package.archive, staging.Path(), freeSpace(programDir));
    // The record goes into staging, so the same renames put it in place and take it back on
    // failure.
    if (const Status written =
            WriteFileAtomically(staging.Path() / kInstalledVersionFile, package.version + "\n");
        !written.Ok()) {
        throw UpdateError("无法记录升级的版本（" + written.Error() + "），已放弃升级。");
    }
    // Made only after unpacking and the record have succeeded. It is declared after staging, so it
    // is destroyed first.
    const WorkFolder backup(programDir, kBackupPrefix);
    InstallStaged(staging.Path(), programDir, backup.Path(), options.executables);
}

}  // namespace tovrin
