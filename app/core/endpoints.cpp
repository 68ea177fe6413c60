#include "endpoints.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <unistd.h>

#include <cstdlib>

namespace tovrin {

namespace {

const char* HomeOverride() {
    const char* home = std::getenv("TOVRIN_HOME");
    return home && *home ? home : nullptr;
}

void Override(std::string& value, const char* variable) {
    if (const char* set = std::getenv(variable); set && *set) {
        value = set;
        while (!value.empty() && value.back() == '/') {
            value.pop_back();
        }
    }
}

}  // namespace

Endpoints Endpoints::FromEnvironment() {
    Endpoints endpoints;
    std::string wechat;
    Override(wechat, "TOVRIN_WECHAT_ORIGIN");
    if (!wechat.empty()) {
        endpoints.wechatHttp = wechat;
        endpoints.wechatHttps = wechat;
    }
    Override(endpoints.voice, "TOVRIN_VOICE_ORIGIN");
    Override(endpoints.tencentVideo, "TOVRIN_TXVIDEO_ORIGIN");
    Override(endpoints.updateHost, "TOVRIN_UPDATE_HOST");
    if (const char* port = std::getenv("TOVRIN_UPDATE_PORT"); port && *port) {
        const long value = std::strtol(port, nullptr, 10);
        if (value > 0 && value < 65536) {
            endpoints.updatePort = static_cast<std::uint16_t>(value);
        }
    }
    return endpoints;
}

bool IsInstalledByPackage() {
    const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
    std::error_code ec;
    return std::filesystem::exists(folder / ".." / "share" / "tovrin" / "installed-by-package",
                                   ec) ||
           ::access(folder.c_str(), W_OK) != 0;
}

std::filesystem::path ProgramFolder() {
    if (const char* home = HomeOverride()) {
        return home;
    }
    if (!IsInstalledByPackage()) {
        return QCoreApplication::applicationDirPath().toStdString();
    }
    const std::filesystem::path folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
        "/Tovrin";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows when a file is written
    return folder;
}

std::filesystem::path DefaultDownloadRoot() {
    if (HomeOverride()) {
        return ProgramFolder() / "Tovrin";
    }
    if (!IsInstalledByPackage()) {
        // "Tovrin" beside the executable is the executable itself.
        return ProgramFolder() / "文章下载";
    }
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString() +
           "/Tovrin";
}

std::string RunningExecutableName() {
    return std::filesystem::path(QCoreApplication::applicationFilePath().toStdString())
        .filename()
        .string();
}

}  // namespace tovrin
