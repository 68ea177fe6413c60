#include "command_line.h"

#include <cstdio>
#include <string_view>

#include "export_command.h"
#include "get_command.h"

namespace tovrin {

namespace {

constexpr char kUsage[] =
    "Usage: Tovrin                              open the window\n"
    "       Tovrin get [--dir DIR] URL...          save articles without a window\n"
    "       Tovrin export pdf|gif|docx OUT IMAGE...  combine pictures into one file\n";

}  // namespace

std::optional<int> RunCommandWord(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        return std::nullopt;  // options go to the window's toolkit
    }
    const std::string_view word = argv[1];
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
