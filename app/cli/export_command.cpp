#include "export_command.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "gif_export.h"
#include "pdf_export.h"

namespace tovrin {

namespace {

constexpr char kUsage[] =
    "Usage: Tovrin export pdf|gif OUT IMAGE...\n"
    "Writes the pictures, in the order given, into one PDF (a page each) or one looping GIF\n"
    "(a frame each).\n";

}  // namespace

int RunExportCommand(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 2, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (arguments.size() < 3 || (arguments[0] != "pdf" && arguments[0] != "gif")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);  // image formats are plug-ins
    const std::filesystem::path target = arguments[1];
    const std::vector<std::filesystem::path> pictures(arguments.begin() + 2, arguments.end());
    try {
        if (arguments[0] == "pdf") {
            WritePdf(pictures, target);
        } else {
            WriteGif(pictures, target);
        }
    } catch (const ExportError& error) {
        std::fprintf(stderr, "Tovrin export: %s\n", error.what());
        return 1;
    } catch (const FileWriteError& error) {
        std::fprintf(stderr, "Tovrin export: %s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace tovrin
