#include "download_root.h"

#include <QStandardPaths>

#include "core/program_folder.h"
#include "core/settings_keys.h"

namespace tovrin {

std::filesystem::path DefaultDownloadRoot() {
    if (ProgramFolderOverride()) {
        return ProgramFolder() / "Tovrin";
    }
    if (!IsInstalledByPackage()) {
        // "Tovrin" beside the executable is the executable itself.
        return ProgramFolder() / "文章下载";
    }
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString() +
           "/Tovrin";
}

std::filesystem::path StartDownloadRoot(const IniFile& setup,
                                        const std::filesystem::path& defaultRoot) {
    const std::filesystem::path& fallback = defaultRoot;
    const std::filesystem::path configured =
        setup.ReadString("setup", setting::kDownloadFolder, fallback.string());
    std::error_code ec;
    if (std::filesystem::is_directory(configured, ec)) {
        return configured;
    }
    // Made now, used from the next start on; the default folder is made the same way.
    std::filesystem::create_directories(configured, ec);
    std::filesystem::create_directories(fallback, ec);
    return fallback;
}

}  // namespace tovrin
