/*
 * Parses the convert command's arguments, then turns saved article folders into Markdown, EPUB or
 * PDF through ConvertArticles and prints each written file. Every usage check happens before any
 * Qt application exists. Only after those checks does it prefer the offscreen platform and create
 * a QGuiApplication for the conversion. Progress goes to stderr, and only when stderr is a
 * terminal and more than one article is converted.
 */
#include "convert_command.h"

#include <QGuiApplication>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/offscreen.h"
#include "convert/convert.h"
#include "core/program_folder.h"

namespace tovrin {

namespace {

constexpr char kUsage[] =
    "用法：Tovrin convert --format md|epub|pdf [-o 输出文件] 文章文件夹...\n"
    "只用文章文件夹里保存的内容（不再联网）转换本程序保存的文章：\n"
    "  md    每篇文章网页旁边写一个 <标题>.md（-o：只转一篇时的文件名）\n"
    "  epub  所有文章合成一本电子书，按给出的顺序每篇一章\n"
    "  pdf   所有文章合成一个 PDF，按给出的顺序每篇一个书签\n"
    "一篇文章时写在文章网页旁边；多篇时写在第一篇所在的文件夹里，以它命名；-o 指定文件名。\n"
    "\n"
    "  --format 格式  md、epub 或 pdf\n"
    "  -o 输出文件    要写的文件\n"
    "  -h, --help     显示本帮助\n";

// Every usage error prints its reason and the usage text to stderr and yields exit status 2.
int Usage(const std::string& why) {
    std::fprintf(stderr, "Tovrin convert：%s\n%s", why.c_str(), kUsage);
    return 2;
}

}  // namespace

int RunConvertCommand(int argc, char** argv) {
    std::optional<ConvertFormat> format;
    std::filesystem::path out;
    std::vector<std::filesystem::path> folders;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // A trailing --format or -o with no value after it falls through to the unknown-option
        // branch.
        if ((arg == "--format" || arg == "-f") && i + 1 < argc) {
            format = ParseConvertFormat(argv[++i]);
            if (!format) {
                return Usage("未知的格式“" + std::string(argv[i]) + "”");
            }
        } else if (arg.starts_with("--format=")) {
            // 9 is the length of "--format=", so "--format=epub" yields "epub".
            format = ParseConvertFormat(arg.substr(9));
            if (!format) {
                return Usage("未知的格式“" + arg.substr(9) + "”");
            }
        } else if (arg == "-o" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg.starts_with("-") && arg.size() > 1) {
            return Usage("未知的选项“" + arg + "”");
        } else {
            // Any word not starting with a dash, and also a lone "-", is taken as an article
            // folder.
            folders.emplace_back(arg);
        }
    }
    if (!format) {
        return Usage("缺少 --format");
    }
    if (folders.empty()) {
        return Usage("没有给出文章文件夹");
    }
    // -o names a single Markdown file, so it is refused when several folders are given; EPUB and
    // PDF combine all folders into one output.
    if (*format == ConvertFormat::Markdown && !out.empty() && folders.size() > 1) {
        return Usage("转为 md 时 -o 只能用于一篇文章");
    }
    PreferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    // The callback rewrites one stderr line using a carriage return and ends it with a newline
    // once done reaches total. Off a terminal, or for a single article, it prints nothing.
    const ExportProgress progress{.step = [terminal](int done, int total) {
        if (terminal && total > 1) {
            std::fprintf(stderr, "\r已读 %d/%d 篇", done, total);
            if (done == total) {
                std::fputs("\n", stderr);
            }
        }
    }};
    // An exception from the conversion becomes a failed Result, so it gets the same message and
    // exit status 1 as an ordinary failure.
    const auto convert = [&]() -> Result<std::vector<std::filesystem::path>> {
        try {
            return ConvertArticles(folders, *format, out,
                                   {.history = ProgramFolder() / "History.ini"}, progress);
        } catch (const std::exception& error) {  // a fault of ours, said as the program says it
            return Status::Failed(std::string("程序出错：") + error.what());
        }
    };
    const Result<std::vector<std::filesystem::path>> written = convert();
    if (!written.Ok()) {
        std::fprintf(stderr, "Tovrin convert：%s\n", written.Error().c_str());
        return 1;
    }
    // Each written path goes to stdout on its own line, kept apart from the progress and error
    // text on stderr.
    for (const std::filesystem::path& file : *written) {
        std::printf("%s\n", file.string().c_str());
    }
    return 0;
}

}  // namespace tovrin
