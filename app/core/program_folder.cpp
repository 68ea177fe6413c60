/*
 * Decides where the program keeps its files: an environment override first, then the executable's
 * own folder for a portable copy, otherwise a folder in the user's configuration location.
 * IsInstalledByPackage is worked out again on each call, from a marker file and whether the
 * executable's folder can be written.
 */
#include "program_folder.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <unistd.h>

#include <cstdlib>

namespace tovrin {

std::optional<std::filesystem::path> ProgramFolderOverride() {
    const char* home = std::getenv("TOVRIN_HOME");
    // An empty value counts as unset.
    if (!home || !*home) {
        return std::nullopt;
    }
    return home;
}

bool IsInstalledByPackage() {
    const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
    std::error_code ec;
    // Either the marker exists or the folder can't be written. A failed existence check sets ec
    // and counts as no marker.
    return std::filesystem::exists(folder / ".." / "share" / "tovrin" / "installed-by-package",
                                   ec) ||
           ::access(folder.c_str(), W_OK) != 0;
}

std::filesystem::path ProgramFolder() {
    if (const auto home = ProgramFolderOverride()) {
        return *home;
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

std::string RunningExecutableName() {
    // Only the last path component is kept: "/opt/x/bin/prog" gives "prog".
    return std::filesystem::path(QCoreApplication::applicationFilePath().toStdString())
        .filename()
        .string();
}

}  // namespace tovrin
