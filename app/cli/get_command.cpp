#include "get_command.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/progress_printer.h"
#include "cli/terminal_desktop.h"
#include "platform/last_resort.h"
#include "session/session.h"

namespace tovrin {

namespace {

constexpr char kUsage[] =
    "用法：Tovrin get [--dir 目录] [-i 文件] 网址...\n"
    "不打开窗口，把每个文章网址连同其中的图片、视频、语音和音乐保存到“目录”下\n"
    "（不指定时为 setup.ini 中的下载路径）。保存过的文章会被补全：已完整的文件保留不动。\n"
    "\n"
    "  --dir 目录   把文章保存到这个目录下\n"
    "  -i 文件      同时保存文件中列出的网址，每行一个（- 表示标准输入）\n"
    "  -h, --help   显示本帮助\n";

// The addresses of a list, one a line; blank lines are skipped. False when it cannot be read.
bool ReadAddressList(const std::string& name, std::vector<std::string>& urls) {
    std::ifstream file;
    if (name != "-") {
        file.open(name);
        if (!file) {
            return false;
        }
    }
    std::istream& in = name == "-" ? std::cin : file;
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            urls.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
        }
    }
    return !in.bad();
}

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
        } else if (arg == "-i" && i + 1 < argc) {
            if (!ReadAddressList(argv[++i], arguments.urls)) {
                std::fprintf(stderr, "Tovrin get：无法读取网址列表“%s”\n", argv[i]);
                exitCode = 2;
                return std::nullopt;
            }
        } else if (arg.starts_with("-") && arg != "-") {
            std::fprintf(stderr, "Tovrin get：未知的选项“%s”\n%s", arg.c_str(), kUsage);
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
    // A fault of ours is told, the other articles still go on, and the exit status says it.
    bool faulted = false;
    LastResortApplication<QCoreApplication> app(argc, argv, [&faulted](const std::string& what) {
        std::fprintf(stderr, "Tovrin get：程序出错：%s\n", what.c_str());
        faulted = true;
    });
    TerminalDesktop desktop;
    Session::Options options = Session::Options::ForThisProgram();
    if (!arguments->dir.empty()) {
        options.downloadRoot = std::filesystem::absolute(arguments->dir);
    }
    Session session(desktop, std::move(options));
    WaitingArticles& waiting = session.Waiting();
    ProgressPrinter printer(session.Downloader(), stdout, ::isatty(STDOUT_FILENO) != 0);

    // The articles one after the other, as the window saves addresses that wait their turn; each
    // article's last line says how many files arrived whole once they have all ended and been
    // checked.
    int whole = 0;       // saved, every file whole
    int incomplete = 0;  // saved, some files missing or broken
    int notSaved = 0;
    const auto refused = [&] {
        desktop.ShowMessage("无效的网址！", "注意", MessageIcon::Warning, MessageButtons::Ok);
        ++notSaved;
    };
    // After everything the last end set off (the next article's start among it).
    const auto endWhenDone = [&] {
        QTimer::singleShot(0, &app, [&] {
            if (!waiting.Idle()) {
                return;
            }
            if (arguments->urls.size() > 1) {
                printer.PrintLine("共 " + std::to_string(whole + incomplete + notSaved) +
                                  " 篇文章：" + std::to_string(whole) + " 篇完整保存，" +
                                  std::to_string(incomplete) + " 篇文件不全，" +
                                  std::to_string(notSaved) + " 篇没有保存");
            }
            app.quit();
        });
    };
    QObject::connect(&session.Outcome(), &ArticleOutcome::ended, &app,
                     [&](bool saved, const SavedFilesReport& report) {
                         if (saved) {
                             ++(report.Complete() ? whole : incomplete);
                             printer.PrintLine(SavedFilesLine(report));
                         } else {
                             ++notSaved;
                         }
                         endWhenDone();
                     });
    QObject::connect(&waiting, &WaitingArticles::refused, &app, [&] {
        refused();
        endWhenDone();
    });
    QTimer::singleShot(0, &app, [&] {
        for (const std::string& url : arguments->urls) {
            if (waiting.Give(url) == WaitingArticles::Given::Refused) {
                refused();
            }
        }
        endWhenDone();
    });
    app.exec();
    return incomplete == 0 && notSaved == 0 && !faulted ? 0 : 1;
}

}  // namespace tovrin
