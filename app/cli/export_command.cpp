#include "export_command.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gallery/docx_export.h"
#include "gallery/gif_export.h"
#include "gallery/pdf_export.h"

namespace tovrin {

namespace {

constexpr char kUsage[] =
    "Usage: Tovrin export pdf|gif OUT IMAGE...\n"
    "       Tovrin export docx [--descending] OUT IMAGE...\n"
    "Writes the pictures, in the order given (or the reverse), into one PDF (a page each), one\n"
    "looping GIF (a frame each) or one Word document (a centred paragraph each).\n";

}  // namespace

int RunExportCommand(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 2, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string kind = arguments.empty() ? "" : arguments[0];
    const bool descending =
        kind == "docx" && arguments.size() > 1 && arguments[1] == "--descending";
    if (descending) {
        arguments.erase(arguments.begin() + 1);
    }
    if (arguments.size() < 3 || (kind != "pdf" && kind != "gif" && kind != "docx")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);  // image formats are plug-ins
    const std::filesystem::path target = arguments[1];
    std::vector<std::filesystem::path> pictures(arguments.begin() + 2, arguments.end());
    if (descending) {
        std::reverse(pictures.begin(), pictures.end());
    }
    Status written;
    if (kind == "pdf") {
        written = WritePdf(pictures, target);
    } else if (kind == "gif") {
        written = WriteGif(pictures, target);
    } else if (const Result<DocxResult> result = WriteDocx(pictures, target); !result.Ok()) {
        written = result.GetStatus();
    } else if (result->stopped) {
        written = Status::Failed(*result->stopped);  // the document holds the pictures before it
    }
    if (!written.Ok()) {
        std::fprintf(stderr, "Tovrin export: %s\n", written.Error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace tovrin
