/*
 * Checks the target against the files, sets sound files aside by IsSoundFile and counts them, then
 * hands the remaining pictures to the PDF, GIF or Word writer. Each writer's outcome is folded
 * into an ExportSummary. Only the Word path reports its own picture count and where it stopped;
 * PDF and GIF either fail or take every picture.
 */
#include "picture_export.h"

#include "gallery/docx_export.h"
#include "gallery/gif_export.h"
#include "gallery/image_file.h"
#include "gallery/pdf_export.h"

namespace tovrin {

namespace {

// Whether writing `target` would replace one of the files: the same file by its identity, so a
// second name (a link, "./a.jpg", "dir/../a.jpg") is caught too.
bool IsOneOf(const std::filesystem::path& target, const std::vector<std::filesystem::path>& files) {
    // exists reports false on error, so a target that cannot be checked is treated as new.
    std::error_code ec;
    if (!std::filesystem::exists(target, ec)) {
        return false;
    }
    for (const auto& file : files) {
        // With an error code, a listed file that is gone or unreadable matches nothing rather than
        // throwing.
        if (std::filesystem::equivalent(target, file, ec)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ExportSummary::SkippedNote() const {
    return skippedSounds > 0 ? "已跳过 " + std::to_string(skippedSounds) + " 个声音文件。" : "";
}

Result<ExportSummary> ExportPictures(ExportKind kind,
                                     const std::vector<std::filesystem::path>& files,
                                     const std::filesystem::path& target,
                                     const ExportProgress& progress) {
    if (IsOneOf(target, files)) {
        return Status::Failed("不能保存到要合成的图片上，请另选文件名：" + target.string());
    }
    ExportSummary summary;
    std::vector<std::filesystem::path> pictures;
    pictures.reserve(files.size());
    for (const auto& file : files) {
        // Reported at 0 for each file, before anything is written.
        progress.Step(0, static_cast<int>(files.size()));
        if (IsSoundFile(file)) {
            ++summary.skippedSounds;
        } else {
            pictures.push_back(file);
        }
    }
    if (pictures.empty()) {
        // Two sound files and nothing else give "没有可合成的图片。已跳过 2 个声音文件。".
        return Status::Failed("没有可合成的图片。" + summary.SkippedNote());
    }
    if (kind == ExportKind::Docx) {
        Result<DocxResult> written = WriteDocx(pictures, target, progress);
        if (!written.Ok()) {
            return written.GetStatus();
        }
        // Word may stop at an unreadable picture, so its own count is used.
        summary.pictures = written->pictures;
        summary.stopped = written->stopped;
        return summary;
    }
    const Status written = kind == ExportKind::Pdf ? WritePdf(pictures, target, progress)
                                                   : WriteGif(pictures, target, progress);
    if (!written.Ok()) {
        return written;
    }
    summary.pictures = static_cast<int>(pictures.size());
    return summary;
}

}  // namespace tovrin
