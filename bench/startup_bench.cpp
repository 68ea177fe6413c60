// Start-up with a long history: the window (made, shown, history list filled) and `Tovrin get`
// (up to its first request) with a History.ini of N articles, against the same starts with no
// history, and the time to read that file once.
//
// usage: bench_startup [ARTICLES]   (default 10000; runs offscreen)

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "shell/main_window.h"
#include "support/quiet_services.h"

namespace {

namespace fs = std::filesystem;

double MedianMs(const std::function<void()>& work, int rounds = 5) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A history as the program writes it: one section of three keys per article.
void WriteHistory(const fs::path& file, int articles) {
    std::string text;
    for (int i = 0; i < articles; ++i) {
        const std::string title = "文章标题 " + std::to_string(i) + " 一篇很长的公众号文章";
        text += "[" + title + "]\n下载时间=2026/12/13 10:00:00\n保存文件夹=/home/user/Tovrin/" +
                title + "/\n原文链接=https://mp.weixin.qq.com/s/" + std::to_string(i) +
                "abcdefghijklmnopqrstuv\n";
    }
    if (!tovrin::WriteFileAtomically(file, text).Ok()) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::exit(1);
    }
}

// From nothing to a shown window with its history list filled; closing it is not counted.
double WindowStartMs(const fs::path& home) {
    tovrin::test::QuietServices services;
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<tovrin::MainWindow>(
            tovrin::Session::Options{.programFolder = home}, services);
        window->show();
        QApplication::processEvents();
        if (window->GetSession().History().rowCount() < 0) {
            std::abort();
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// `Tovrin get` against a port nothing listens on: it starts, makes its one request, and ends.
double GetStartMs(const fs::path& home, const QString& exe) {
    return MedianMs([&] {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOVRIN_HOME"), QString::fromStdString(home.string()));
        process.setProcessEnvironment(env);
        process.start(exe, {QStringLiteral("get"), QStringLiteral("http://127.0.0.1:1/s/x")});
        process.waitForFinished(600000);
    });
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int articles = argc > 1 ? std::atoi(argv[1]) : 10000;
    QApplication app(argc, argv);
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Tovrin");
    const fs::path root = fs::temp_directory_path() / "tovrin-startup-bench";
    fs::remove_all(root);
    fs::create_directories(root / "empty");
    fs::create_directories(root / "full");
    WriteHistory(root / "full" / "History.ini", articles);

    // Reading the file once: into sections and entries held in memory, as IniFile::ReadAll does;
    // and, for comparison, only taking it apart.
    const double readOnce = MedianMs([&] {
        if (tovrin::IniFile(root / "full" / "History.ini").ReadAll().size() !=
            static_cast<std::size_t>(articles)) {
            std::abort();
        }
    });
    const double parseOnly = MedianMs([&] {
        tovrin::IniFile(root / "full" / "History.ini")
            .Visit([](std::string_view) {}, [](std::string_view, std::string_view) {});
    });
    const double windowEmpty = WindowStartMs(root / "empty");
    const double windowFull = WindowStartMs(root / "full");
    const double getEmpty = GetStartMs(root / "empty", exe);
    const double getFull = GetStartMs(root / "full", exe);
    std::printf(
        "History.ini of %d articles (%.1f MB), read once: %.1f ms (taken apart only: %.1f ms)\n",
        articles, static_cast<double>(fs::file_size(root / "full" / "History.ini")) / 1e6, readOnce,
        parseOnly);
    std::printf("%-12s %10s %10s %8s %10s\n", "start", "empty", "history", "goal", "met");
    for (const auto& [name, empty, full] : {std::tuple{"window", windowEmpty, windowFull},
                                            std::tuple{"Tovrin get", getEmpty, getFull}}) {
        const double goal = 1.2 * empty + readOnce;
        std::printf("%-12s %8.1f ms %8.1f ms %6.1f ms %10s\n", name, empty, full, goal,
                    full <= goal ? "yes" : "no");
    }
    fs::remove_all(root);
    return 0;
}
