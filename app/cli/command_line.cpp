/*
 * Decides from argv[1] whether a command runs without a window or the window opens. --version and
 * --help print and exit 0. A first word that is a Qt toolkit option lets the window open, but only
 * when every later argument is also a toolkit option or its value. Any other dash word, or an
 * unknown word, is a usage error with exit status 2. The words get, export and convert hand the
 * whole argv to their own runners.
 */
#include "command_line.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "cli/convert_command.h"
#include "cli/export_command.h"
#include "cli/get_command.h"
#include "common/program_version.h"

namespace tovrin {

namespace {

constexpr char kUsage[] =
    "用法：Tovrin                                   打开窗口\n"
    "      Tovrin get [--dir 目录] [-i 文件] 网址...   不开窗口，保存文章\n"
    "      Tovrin export pdf|gif|docx 输出文件 图片...  把图片合成为一个文件\n"
    "      Tovrin convert --format md|epub|pdf [-o 输出文件] 文章文件夹...\n"
    "                                             把保存的文章转为 Markdown、电子书或 PDF\n"
    "      Tovrin --version | --help                显示版本 | 显示本帮助\n";

// The options Qt reads from a window program's command line (a session manager restores the
// window with -session, a user may pick a style or platform), and whether a value follows.
struct ToolkitOption {
    std::string_view name;
    bool value;
};
// An option marked true may give its value after "=" in the same word or as the next argument; the
// three marked false never take one.
constexpr std::array<ToolkitOption, 18> kToolkitOptions = {{{"platform", true},
                                                            {"platformpluginpath", true},
                                                            {"platformtheme", true},
                                                            {"plugin", true},
                                                            {"qwindowgeometry", true},
                                                            {"qwindowicon", true},
                                                            {"qwindowtitle", true},
                                                            {"session", true},
                                                            {"style", true},
                                                            {"stylesheet", true},
                                                            {"display", true},
                                                            {"geometry", true},
                                                            {"name", true},
                                                            {"title", true},
                                                            {"qmljsdebugger", true},
                                                            {"reverse", false},
                                                            {"widgetcount", false},
                                                            {"nograb", false}}};

// How many arguments a toolkit option at `word` takes up; 0 when it is none.
int ToolkitArguments(std::string_view word) {
    // A lone "-", or a word without a leading dash, is no option.
    if (!word.starts_with('-') || word.size() < 2) {
        return 0;
    }
    // Both one and two dashes are stripped before the names are compared, so "-style" and
    // "--style" match alike.
    word.remove_prefix(word.starts_with("--") ? 2 : 1);
    const std::size_t equals = word.find('=');
    for (const ToolkitOption& option : kToolkitOptions) {
        // With no "=", equals is npos and substr keeps the whole word; for "-style=fusion" only
        // "style" is compared.
        if (word.substr(0, equals) == option.name) {
            // For example, "-style fusion" takes 2 arguments, "-style=fusion" takes 1, and
            // "-reverse" takes 1.
            return option.value && equals == std::string_view::npos ? 2 : 1;
        }
    }
    return 0;
}

}  // namespace

std::optional<int> RunCommandWord(int argc, char** argv) {
    // With no argument at all, nothing is returned and the window opens.
    if (argc < 2) {
        return std::nullopt;
    }
    const std::string_view word = argv[1];
    if (word == "--version") {
        std::printf("Tovrin %s\n", kAppVersionText);
        return 0;
    }
    if (word == "--help" || word == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (ToolkitArguments(word) > 0) {
        // The window's toolkit reads these; anything else beside them is ours to refuse.
        for (int i = 1; i < argc; i += ToolkitArguments(argv[i])) {
            // Stepping by each option's count skips over its value. Any other word, such as a web
            // address after "-style fusion", stops the run with status 2.
            if (ToolkitArguments(argv[i]) == 0) {
                std::fprintf(stderr, "Tovrin：未知的参数“%s”\n%s", argv[i], kUsage);
                return 2;
            }
        }
        return std::nullopt;
    }
    // This check comes after the toolkit options so that "-style" is let through, while "-x" or
    // "--bogus" is refused. A lone "-" falls through to the unknown-command message.
    if (word.starts_with('-') && word.size() > 1) {
        std::fprintf(stderr, "Tovrin：未知的选项“%s”\n%s", argv[1], kUsage);
        return 2;
    }
    // Each command runner receives the full argv and reads its own arguments from argv[2] on.
    if (word == "get") {
        return RunGetCommand(argc, argv);
    }
    if (word == "export") {
        return RunExportCommand(argc, argv);
    }
    if (word == "convert") {
        return RunConvertCommand(argc, argv);
    }
    std::fprintf(stderr, "Tovrin：未知的命令“%s”\n%s", argv[1], kUsage);
    return 2;
}

}  // namespace tovrin
