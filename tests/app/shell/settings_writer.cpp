// Closes the settings dialog again and again, each time with the settings of a new generation, so
// that tools/kill_test.py can kill it in the middle of its writes:
// settings_writer PROGRAM_FOLDER. Generation g: 下载线程数 g % 10 + 1, the check boxes g % 2,
// the download folder PROGRAM_FOLDER/g<g % 5>.

#include <QApplication>

#include <filesystem>
#include <string>

#include "shell/settings_dialog.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path home = argv[1];
    tovrin::IniFile setup(home / "setup.ini");
    for (int g = 0; g < 5; ++g) {
        std::filesystem::create_directories(home / ("g" + std::to_string(g)));
    }
    for (unsigned g = 1;; ++g) {
        tovrin::SettingsDialog dialog(setup, home, tovrin::SettingsDialog::SettingsPage, {});
        const bool on = g % 2 != 0;
        dialog.WatchClipboard().setChecked(on);
        dialog.CheckUpdates().setChecked(on);
        dialog.Sound().setChecked(on);
        dialog.OpenFolder().setChecked(on);
        dialog.AutoStart().setChecked(on);
        (on ? dialog.AskFirst() : dialog.DownloadAtOnce()).setChecked(true);
        dialog.Folder().setText(
            QString::fromStdString((home / ("g" + std::to_string(g % 5))).string()));
        dialog.Connections().setCurrentIndex(static_cast<int>(g % 10));
        dialog.done(QDialog::Accepted);
    }
}
