/*
 * Implements DesktopServices with Qt: QDesktopServices for folders, files and addresses, the
 * clipboard, QProcess for starting programs, and a SoundPlayer member for sounds. Paths arrive as
 * std::filesystem::path and are turned into QString from their string form.
 */
#include "desktop_services.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

#include "platform/mime_applications.h"

namespace tovrin {

void SystemDesktopServices::OpenFolder(const std::filesystem::path& folder) {
    // The result of openUrl is dropped here, unlike in OpenFile, which reports it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

bool SystemDesktopServices::OpenFile(const std::filesystem::path& file) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

bool SystemDesktopServices::HasApplicationFor(const std::filesystem::path& file) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string()),
                                                           QMimeDatabase::MatchExtension);
    return tovrin::HasApplicationFor(type.name().toStdString(), XdgFolders::FromEnvironment());
}

void SystemDesktopServices::OpenUrl(std::string_view url) {
    QDesktopServices::openUrl(
        QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))));
}

void SystemDesktopServices::PlaySound(std::string_view name) {
    sounds_.Play(name);
}

std::string SystemDesktopServices::ReadClipboardText() {
    return QGuiApplication::clipboard()->text().toStdString();
}

void SystemDesktopServices::CopyTextToClipboard(std::string_view text) {
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool SystemDesktopServices::StartProgram(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments) {
    QStringList list;
    for (const auto& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    // Detached, with the program's own folder as its working directory; the result reports only
    // whether it started.
    return QProcess::startDetached(QString::fromStdString(program.string()), list,
                                   QString::fromStdString(program.parent_path().string()));
}

void SystemDesktopServices::EndProgram() {
    // Asks the main event loop to return 0; the program ends once that return is handled.
    QCoreApplication::exit(0);
}

}  // namespace tovrin
