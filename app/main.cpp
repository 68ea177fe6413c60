// Tovrin: saves WeChat articles with all their media. `Tovrin get` works without a window.

#include <QApplication>
#include <QClipboard>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "cli/command_line.h"
#include "common/single_instance.h"
#include "shell/desktop_services.h"
#include "shell/main_window.h"

namespace {

// Errors that escape an event handler are shown with the program's error report, and the program
// goes on.
class TovrinApplication : public QApplication {
  public:
    using QApplication::QApplication;
    tovrin::Desktop* desktop = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            if (desktop) {
                tovrin::ReportError(*desktop, error.what());
            }
            return true;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = tovrin::RunCommandWord(argc, argv)) {
        return *status;
    }
    TovrinApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    // Qt's own texts (message box buttons, file dialogs) in the user's language.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }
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
        tovrin::Desktop*& desktop;
        ~Forget() {
            window = nullptr;
            desktop = nullptr;
        }
    } forget{window, app.desktop};
    window = &main;
    app.desktop = &main;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &main,
                     &tovrin::MainWindow::ClipboardChanged);
    main.show();
    return QApplication::exec();
}
