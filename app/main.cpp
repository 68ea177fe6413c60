// Tovrin: saves WeChat articles with all their media. `Tovrin get` works without a window.

#include <QApplication>
#include <QClipboard>

#include <cstring>
#include <memory>

#include "desktop_services.h"
#include "endpoints.h"
#include "get_command.h"
#include "main_window.h"
#include "single_instance.h"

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
    if (argc >= 2 && std::strcmp(argv[1], "get") == 0) {
        return tovrin::RunGetCommand(argc, argv);
    }
    TovrinApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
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
    tovrin::SessionServices services;
    tovrin::MainWindow main(tovrin::ProgramFolder(), services);
    window = &main;
    app.desktop = &main;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &main,
                     &tovrin::MainWindow::ClipboardChanged);
    main.show();
    return QApplication::exec();
}
