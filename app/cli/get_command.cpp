#include "get_command.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "progress_printer.h"
#include "session.h"
#include "terminal_desktop.h"

namespace tovrin {

namespace {

constexpr char kUsage[] =
    "Usage: Tovrin get [--dir DIR] URL...\n"
    "Saves each article address with its images, videos, voice clips and songs under DIR\n"
    "(the download folder of setup.ini when not given), without opening a window.\n";

struct Arguments {
    std::filesystem::path dir;
    std::vector<std::string> urls;
};

// Nothing when the command line asks for help or is malformed; `exitCode` says which.
std::optional<Arguments> Parse(int argc, char** argv, int& exitCode) {
    Arguments arguments;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            exitCode = 0;
            return std::nullopt;
        }
        if (arg == "--dir" && i + 1 < argc) {
            arguments.dir = argv[++i];
        } else if (arg.starts_with("--dir=")) {
            arguments.dir = arg.substr(6);
        } else if (arg.starts_with("-") && arg != "-") {
            std::fprintf(stderr, "Tovrin get: unknown option %s\n%s", arg.c_str(), kUsage);
            exitCode = 2;
            return std::nullopt;
        } else {
            arguments.urls.push_back(arg);
        }
    }
    if (arguments.urls.empty()) {
        std::fputs(kUsage, stderr);
        exitCode = 2;
        return std::nullopt;
    }
    return arguments;
}

}  // namespace

int RunGetCommand(int argc, char** argv) {
    int exitCode = 0;
    const auto arguments = Parse(argc, argv, exitCode);
    if (!arguments) {
        return exitCode;
    }
    QCoreApplication app(argc, argv);
    TerminalDesktop desktop;
    Session::Options options{.programFolder = ProgramFolder()};
    if (!arguments->dir.empty()) {
        options.downloadRoot = std::filesystem::absolute(arguments->dir);
    }
    Session session(desktop, std::move(options));
    ArticleCommand& command = session.Command();
    ProgressPrinter printer(session.Downloader(), stdout, ::isatty(STDOUT_FILENO) != 0);

    // One article after the other: run it, then wait until its files have all ended and have
    // been checked; each article's last line says how many arrived whole.
    std::size_t next = 0;
    bool allSaved = true;
    bool allComplete = true;
    std::function<void()> startNext;
    QObject::connect(&session.Outcome(), &ArticleOutcome::ended, &app,
                     [&](bool saved, const SavedFilesReport& report) {
                         allSaved = allSaved && saved;
                         if (saved) {
                             allComplete = allComplete && report.Complete();
                             printer.PrintLine(SavedFilesLine(report));
                         }
                         QTimer::singleShot(0, &app, startNext);
                     });
    startNext = [&] {
        if (next == arguments->urls.size()) {
            app.quit();
            return;
        }
        const std::string& url = arguments->urls[next++];
        if (!command.Run(url)) {
            desktop.ShowMessage("无效的网址！", "注意", MessageIcon::Warning, MessageButtons::Ok);
            allSaved = false;
            QTimer::singleShot(0, &app, startNext);
        }
    };
    QTimer::singleShot(0, &app, startNext);
    app.exec();
    return allSaved && allComplete ? 0 : 1;
}

}  // namespace tovrin
