// Tovrin: saves WeChat articles with all their media. `Tovrin get` works without a window.

#include <QApplication>
#include <QClipboard>

#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "common/single_instance.h"
#include "platform/last_resort.h"
#include "platform/qt_texts.h"
#include "shell/desktop_services.h"
#include "shell/main_window.h"

namespace {

// A fault of ours said on standard error, where no window can show it.
void TellTerminal(const std::string& what) {
    std::fprintf(stderr, "Tovrin：程序出错：%s\n", what.c_str());
}

int RunWindow(int argc, char** argv) {
    tovrin::LastResortApplication<QApplication> app(argc, argv, &TellTerminal);
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    tovrin::InstallChineseQtTexts(app);
    tovrin::ApplyProgramStyle(app);
    tovrin::MainWindow* window = nullptr;
    tovrin::SingleInstanceGuard guard(QString::fromLatin1(tovrin::kTovrinInstanceName));
    if (guard.IsAlreadyRunning([&window] {
            if (window) {
                window->Activate();
            }
        })) {
        return 0;  // the running copy has come to the front
    }
    tovrin::SystemDesktopServices services;
    tovrin::MainWindow main(tovrin::Session::Options::ForThisProgram(), services);
    // Declared after the window, so gone before it: nothing reaches a window being destroyed.
    struct Forget {
        tovrin::MainWindow*& window;
        tovrin::LastResortApplication<QApplication>& app;
        ~Forget() {
            window = nullptr;
            app.SetReport(&TellTerminal);
        }
    } forget{window, app};
    window = &main;
    app.SetReport([&main](const std::string& what) { tovrin::ReportError(main, what); });
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &main,
                     &tovrin::MainWindow::ClipboardChanged);
    main.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (const auto status = tovrin::RunCommandWord(argc, argv)) {
            return *status;
        }
        return RunWindow(argc, argv);
    } catch (const std::exception& error) {
        TellTerminal(error.what());
        return 1;
    }
}
