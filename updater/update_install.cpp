#include "update_install.h"

#include <stdlib.h>

#include "file_bytes.h"
#include "staged_install.h"
#include "update_archive.h"
#include "update_error.h"
#include "update_signature.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// A hidden folder made in `parent`, removed with the object.
class TemporaryFolder {
  public:
    TemporaryFolder(const fs::path& parent, const char* prefix) {
        std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw UpdateError("无法在程序文件夹中建立临时文件夹，已放弃升级。");
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

}  // namespace

std::uint64_t FreeSpace(const fs::path& folder) {
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    return ec ? 0 : space.available;
}

void InstallUpdate(const UpdatePackage& package, const fs::path& programDir,
                   const InstallOptions& options) {
    if (options.publicKeyHex.empty()) {
        throw UpdateError("本程序没有升级签名的公钥，无法确认升级包的来源，已放弃升级。");
    }
    const auto signature = ReadFileBytes(package.signature);
    if (!signature || signature->empty()) {
        throw UpdateError("升级包没有签名，无法确认它的来源，已放弃升级。");
    }
    if (!VerifyUpdateSignature(package.archive, *signature, package.version,
                               options.publicKeyHex)) {
        throw UpdateError("升级包的签名不符（被改动过，或不是版本 " + package.version +
                          " 的升级包），已放弃升级。");
    }
    RecoverInterruptedInstalls(programDir);  // a cut-off run first, so it cannot mix with this
    const TemporaryFolder staging(programDir, kStagingPrefix);
    const auto freeSpace = options.freeSpace ? options.freeSpace : FreeSpace;
    ExtractUpdate(package.archive, staging.Path(), freeSpace(programDir));
    const TemporaryFolder backup(programDir, kBackupPrefix);
    InstallStaged(staging.Path(), programDir, backup.Path());
}

}  // namespace tovrin
