#include "command_line.h"

#include <cstdio>
#include <string_view>

#include "cli/export_command.h"
#include "cli/get_command.h"
#include "common/program_version.h"

namespace tovrin {

namespace {

constexpr char kUsage[] =
    "Usage: Tovrin                              open the window\n"
    "       Tovrin get [--dir DIR] [-i FILE] URL...  save articles without a window\n"
    "       Tovrin export pdf|gif|docx OUT IMAGE...  combine pictures into one file\n"
    "       Tovrin --version | --help\n";

}  // namespace

std::optional<int> RunCommandWord(int argc, char** argv) {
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
    if (word.starts_with('-')) {
        return std::nullopt;  // other options go to the window's toolkit
    }
    if (word == "get") {
        return RunGetCommand(argc, argv);
    }
    if (word == "export") {
        return RunExportCommand(argc, argv);
    }
    std::fprintf(stderr, "Tovrin: unknown command '%s'\n%s", argv[1], kUsage);
    return 2;
}

}  // namespace tovrin
