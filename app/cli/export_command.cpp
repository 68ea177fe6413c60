/*
 * Runs the gallery export from the command line. It checks the kind and the argument count,
 * creates a QCoreApplication, and passes the pictures, in the given or reversed order, to
 * ExportPictures. A note about skipped pictures is printed but does not fail the run. A failure,
 * or a Word document stopped at an unreadable picture, gives exit status 1.
 */
#include "export_command.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gallery/picture_export.h"

namespace tovrin {

namespace {

constexpr char kUsage[] =
    "用法：Tovrin export pdf|gif 输出文件 图片...\n"
    "      Tovrin export docx [--descending] 输出文件 图片...\n"
    "把图片按给出的顺序（或相反顺序）写进一个 PDF（每张一页）、一个循环播放的 GIF\n"
    "（每张一帧）或一个 Word 文档（每张一个居中的段落）。\n";

}  // namespace

int RunExportCommand(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 2, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string kind = arguments.empty() ? "" : arguments[0];
    // The flag is recognised only directly after docx. Erasing it leaves the same layout as
    // without it: kind, output file, then pictures.
    const bool descending =
        kind == "docx" && arguments.size() > 1 && arguments[1] == "--descending";
    if (descending) {
        arguments.erase(arguments.begin() + 1);
    }
    // Kind, output file and at least one picture are needed; an empty argument list also ends
    // here, since kind is then empty.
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
    const ExportKind exportKind = kind == "pdf"   ? ExportKind::Pdf
                                  : kind == "gif" ? ExportKind::Gif
                                                  : ExportKind::Docx;
    const Result<ExportSummary> written = ExportPictures(exportKind, pictures, target);
    if (written.Ok() && !written->SkippedNote().empty()) {
        std::fprintf(stderr, "Tovrin export：%s\n", written->SkippedNote().c_str());
    }
    // A Word document stopped at an unreadable picture holds the pictures before it.
    const std::string failure =
        !written.Ok() ? written.Error() : written->stopped.value_or(std::string());
    if (!failure.empty()) {
        std::fprintf(stderr, "Tovrin export：%s\n", failure.c_str());
        return 1;
    }
    return 0;
}

}  // namespace tovrin
