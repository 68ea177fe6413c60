// Pellmoor: Tovrin's updater. Tovrin starts it with "-x -update" after leaving the update's
// values in setup.ini; it ends Tovrin, downloads and installs the signed update and starts Tovrin
// again.

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <string>

#include "common/single_instance.h"
#include "platform/ini_file.h"
#include "platform/last_resort.h"
#include "platform/process_control.h"
#include "platform/qt_texts.h"
#include "updater/staged_install.h"
#include "updater/update_hand_off.h"
#include "updater/update_public_key.h"
#include "updater/updater_window.h"

namespace {

int RunUpdater(int argc, char** argv) {
    // A fault of ours is shown; the installation itself leaves the old version or the new one.
    tovrin::LastResortApplication<QApplication> app(argc, argv, [](const std::string& what) {
        QMessageBox::warning(nullptr, QStringLiteral("在线升级"),
                             QStringLiteral("升级程序出错：%1").arg(QString::fromStdString(what)));
    });
    tovrin::InstallChineseQtTexts(app);
    const std::string first = argc > 1 ? argv[1] : "";
    const std::string second = argc > 2 ? argv[2] : "";
    if (!tovrin::IsUpdaterCommandLine(first, second)) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("温馨提示"),
                        QStringLiteral("我是一个在线升级程序，不要单独运行哦！"), QMessageBox::Ok);
        box.exec();
        return 0;
    }
    tovrin::UpdaterWindow* window = nullptr;
    tovrin::SingleInstanceGuard guard(QString::fromLatin1(tovrin::kPellmoorInstanceName));
    if (guard.IsAlreadyRunning([&window] {
            if (window) {
                window->raise();
                window->activateWindow();
            }
        })) {
        return 0;  // the running updater has come to the front
    }
    const std::filesystem::path programDir = QCoreApplication::applicationDirPath().toStdString();
    // An installation cut off by a crash or a kill is put back before anything else.
    tovrin::RecoverInterruptedInstalls(programDir);
    const tovrin::IniFile setup(programDir / "setup.ini");
    // Only the copies of the main program in this folder end, and only a plain file name is
    // taken: the name comes from a file.
    const std::string mainProgram = tovrin::ReadMainProgramName(setup);
    if (!mainProgram.empty() && !tovrin::IsPlainFileName(mainProgram)) {
        return 0;
    }
    if (!mainProgram.empty()) {
        tovrin::EndProcesses(tovrin::FindProcessesOf(programDir / mainProgram),
                             std::chrono::seconds(3));
    }
    const auto handOff = tovrin::ReadUpdateHandOff(setup);
    if (!handOff) {
        return 0;  // values missing or not ours: nothing to do
    }
    tovrin::UpdaterWindow updater({.programDir = programDir,
                                   .mainProgram = mainProgram,
                                   .handOff = *handOff,
                                   .install = {.publicKeyHex = tovrin::kUpdatePublicKeyHex}});
    window = &updater;
    struct Forget {
        tovrin::UpdaterWindow*& window;
        ~Forget() { window = nullptr; }
    } forget{window};
    updater.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return RunUpdater(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Pellmoor: 升级程序出错：%s\n", error.what());
        return 1;
    }
}
