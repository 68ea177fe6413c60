#include "get_command.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/offscreen.h"
#include "cli/progress_printer.h"
#include "cli/terminal_desktop.h"
#include "platform/last_resort.h"
#include "session/kept_waiting_list.h"
#include "session/session.h"

namespace tovrin {

namespace {

constexpr char kUsage[] =
    "用法：Tovrin get [--dir 目录] [--pace 秒数] [--stop-on-verification]\n"
    "                 [--format html,md,epub,pdf] [-i 文件] 网址...\n"
    "不打开窗口，把每个文章网址连同其中的图片、视频、语音和音乐保存到“目录”下\n"
    "（不指定时为 setup.ini 中的下载路径）。保存过的文章会被补全：已完整的文件保留不动。\n"
    "\n"
    "  --dir 目录               把文章保存到这个目录下\n"
    "  --format 格式            文件下载完后，同时把每篇文章转为 md、epub、pdf 写在网页旁边\n"
    "                           （可列出多个：html,md,pdf；html 即网页本身，总会保存）\n"
    "  --pace 秒数              平均每隔这么多秒读取一篇文章（不指定时为 setup.ini 中的设置，\n"
    "                           默认 3 秒）；读取太快，微信会要求验证\n"
    "  --stop-on-verification   微信要求验证时，列出还没有保存的网址（每行一个）并以状态 3 结束\n"
    "                           （不指定时等待一段时间后继续）\n"
    "  -i 文件                  同时保存文件中列出的网址，每行一个（- 表示标准输入）；\n"
    "                           跳过空行、以 # 开头的行和以前已完整保存的文章\n"
    "  -h, --help               显示本帮助\n";

// The exit status after WeChat asked for verification with --stop-on-verification.
constexpr int kStoppedForVerification = 3;

// The addresses of a list; nothing when it cannot be read.
std::optional<std::vector<std::string>> ReadAddressList(const std::string& name) {
    std::ifstream file;
    if (name != "-") {
        file.open(name, std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
    }
    std::istream& in = name == "-" ? std::cin : file;
    std::ostringstream text;
    text << in.rdbuf();  // an empty list inserts nothing, which is no failure
    if (in.bad()) {
        return std::nullopt;
    }
    return AddressLines(text.str());
}

struct Arguments {
    std::filesystem::path dir;
    std::vector<std::string> urls;
    std::vector<std::string> listed;  // from -i lists: skipped when saved whole before
    std::optional<std::chrono::milliseconds> pace;
    bool stopOnVerification = false;
    bool givenList = false;
    std::vector<ConvertFormat> forms;
};

std::optional<std::chrono::milliseconds> ParsePace(const std::string& text) {
    double seconds = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || !(seconds >= 0) ||
        seconds > 3600) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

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
        } else if (arg == "--pace" && i + 1 < argc) {
            arguments.pace = ParsePace(argv[++i]);
            if (!arguments.pace) {
                std::fprintf(stderr, "Tovrin get：--pace 需要 0 到 3600 之间的秒数，而不是“%s”\n",
                             argv[i]);
                exitCode = 2;
                return std::nullopt;
            }
        } else if (arg == "--stop-on-verification") {
            arguments.stopOnVerification = true;
        } else if ((arg == "--format" && i + 1 < argc) || arg.starts_with("--format=")) {
            const std::string list = arg == "--format" ? argv[++i] : arg.substr(9);
            const auto forms = ParseFormList(list);
            if (!forms) {
                std::fprintf(stderr, "Tovrin get：未知的格式：%s\n%s", list.c_str(), kUsage);
                exitCode = 2;
                return std::nullopt;
            }
            arguments.forms = *forms;
        } else if (arg == "-i" && i + 1 < argc) {
            auto listed = ReadAddressList(argv[++i]);
            if (!listed) {
                std::fprintf(stderr, "Tovrin get：无法读取网址列表“%s”\n", argv[i]);
                exitCode = 2;
                return std::nullopt;
            }
            arguments.listed.insert(arguments.listed.end(), listed->begin(), listed->end());
            arguments.givenList = true;
        } else if (arg.starts_with("-") && arg != "-") {
            std::fprintf(stderr, "Tovrin get：未知的选项“%s”\n%s", arg.c_str(), kUsage);
            exitCode = 2;
            return std::nullopt;
        } else {
            arguments.urls.push_back(arg);
        }
    }
    if (arguments.urls.empty() && !arguments.givenList) {
        std::fputs(kUsage, stderr);
        exitCode = 2;
        return std::nullopt;
    }
    return arguments;
}

// The countdown to the next page read, and how many articles wait for it.
std::string WaitLine(const WaitingArticles::Wait& wait, std::size_t waiting) {
    const std::string left = std::to_string(wait.Seconds());
    const std::string count = std::to_string(waiting);
    return wait.verification
               ? "微信要求验证，暂停读取文章：" + left + " 秒后再试，" + count + " 篇等待"
               : "下一篇文章 " + left + " 秒后读取，" + count + " 篇等待";
}

// The articles with an application of the kind they need: a PDF needs Qt's GUI module for its
// fonts (on the offscreen platform: no window is shown).
template <typename Application>
int SaveArticles(int argc, char** argv, const Arguments* arguments) {
    int exitCode = 0;
    // A fault of ours is told, the other articles still go on, and the exit status says it.
    bool faulted = false;
    LastResortApplication<Application> app(argc, argv, [&faulted](const std::string& what) {
        std::fprintf(stderr, "Tovrin get：程序出错：%s\n", what.c_str());
        faulted = true;
    });
    TerminalDesktop desktop;
    Session::Options options = Session::Options::ForThisProgram();
    if (!arguments->dir.empty()) {
        options.downloadRoot = std::filesystem::absolute(arguments->dir);
    }
    options.articlePace = arguments->pace;
    Session session(desktop, std::move(options));
    WaitingArticles& waiting = session.Waiting();
    SavedForms& forms = session.Forms();
    forms.SetForms(arguments->forms);  // only those asked for, whatever the window writes
    ProgressPrinter printer(session.Downloader(), stdout, ::isatty(STDOUT_FILENO) != 0);

    // The articles one after the other, as the window saves addresses that wait their turn; each
    // article's last line says how many files arrived whole once they have all ended and been
    // checked.
    int whole = 0;       // saved, every file whole
    int incomplete = 0;  // saved, some files missing or broken
    int notSaved = 0;
    int skipped = 0;  // listed, and saved whole before
    bool formsFailed = false;
    const auto refused = [&](const std::string& url) {
        desktop.ShowMessage("无效的网址！", "注意", MessageIcon::Warning, MessageButtons::Ok);
        printer.PrintLine("没有保存：" + url);
        ++notSaved;
    };
    // After everything the last end set off (the next article's start among it).
    const auto endWhenDone = [&] {
        QTimer::singleShot(0, &app, [&] {
            if (!waiting.Idle() || !forms.Idle()) {
                return;
            }
            if (whole + incomplete + notSaved + skipped > 1) {
                printer.PrintLine(
                    "共 " + std::to_string(whole + incomplete + notSaved + skipped) + " 篇文章：" +
                    std::to_string(whole) + " 篇完整保存，" + std::to_string(incomplete) +
                    " 篇文件不全，" + std::to_string(notSaved) + " 篇没有保存" +
                    (skipped == 0 ? std::string()
                                  : "，" + std::to_string(skipped) + " 篇以前已完整保存"));
            }
            app.quit();
        });
    };
    QObject::connect(&session.Outcome(), &ArticleOutcome::ended, &app,
                     [&](bool saved, const SavedFilesReport& report) {
                         const ArticleState& state = session.Command().State();
                         if (state.verification) {
                             return;  // the article waits again
                         }
                         if (saved) {
                             ++(report.Complete() ? whole : incomplete);
                             printer.PrintLine(SavedFilesLine(report));
                         } else {
                             ++notSaved;
                             printer.PrintLine("没有保存：" + state.articleUrl +
                                               (state.failure.empty() ? "" : "  " + state.failure));
                         }
                         endWhenDone();
                     });
    QObject::connect(&forms, &SavedForms::settled, &app,
                     [&](const std::vector<std::filesystem::path>& written, bool complete) {
                         for (const std::filesystem::path& file : written) {
                             printer.PrintLine(file.string());
                         }
                         formsFailed = formsFailed || !complete;
                         endWhenDone();
                     });
    QObject::connect(&waiting, &WaitingArticles::refused, &app, [&](const std::string& url) {
        refused(url);
        endWhenDone();
    });
    // The wait before the next page read, counted down on a terminal.
    QObject::connect(&waiting, &WaitingArticles::waitChanged, &app, [&] {
        const auto wait = waiting.CurrentWait();
        printer.SetStatus(!wait ? std::string() : WaitLine(*wait, waiting.Addresses().size()));
    });
    QObject::connect(&waiting, &WaitingArticles::verificationMet, &app, [&] {
        if (!arguments->stopOnVerification) {
            desktop.ShowStatus(WaitLine(*waiting.CurrentWait(), waiting.Addresses().size()));
            return;
        }
        // What is left, ready to be given again with -i.
        for (const std::string& url : waiting.Addresses()) {
            std::printf("%s\n", url.c_str());
        }
        std::fflush(stdout);
        exitCode = kStoppedForVerification;
        app.quit();
    });
    QTimer::singleShot(0, &app, [&] {
        for (const std::string& url : arguments->urls) {
            if (waiting.Give(url) == WaitingArticles::Given::Refused) {
                refused(url);
            }
        }
        for (const std::string& url : arguments->listed) {
            if (session.History().SavedWhole(url)) {
                printer.PrintLine("以前已完整保存，跳过：" + url);
                ++skipped;
            } else if (waiting.Give(url) == WaitingArticles::Given::Refused) {
                refused(url);
            }
        }
        endWhenDone();
    });
    app.exec();
    if (exitCode != 0) {
        return exitCode;
    }
    return incomplete == 0 && notSaved == 0 && !formsFailed && !faulted ? 0 : 1;
}

}  // namespace

int RunGetCommand(int argc, char** argv) {
    int exitCode = 0;
    const auto arguments = Parse(argc, argv, exitCode);
    if (!arguments) {
        return exitCode;
    }
    if (std::find(arguments->forms.begin(), arguments->forms.end(), ConvertFormat::Pdf) ==
        arguments->forms.end()) {
        return SaveArticles<QCoreApplication>(argc, argv, &*arguments);
    }
    PreferOffscreenPlatform();
    return SaveArticles<QGuiApplication>(argc, argv, &*arguments);
}

}  // namespace tovrin
