#pragma once

// One way into the gallery's exports for the window and `Tovrin export`: the pictures among the
// files go into the document, sound files are left out (and counted), and a target that is one of
// the files is refused before anything is written.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "gallery/export_progress.h"

namespace tovrin {

enum class ExportKind { Pdf, Gif, Docx };

struct ExportSummary {
    int pictures = 0;       // how many went in
    int skippedSounds = 0;  // sound files among the files given, left out
    // Word only: the picture it stopped at, unreadable; the document holds those before it.
    std::optional<std::string> stopped;

    // "已跳过 2 个声音文件。", or empty when none was skipped.
    std::string SkippedNote() const;
};

// Writes the pictures among `files`, in the order given, as a PDF, a looping GIF or a Word
// document (WritePdf, WriteGif, WriteDocx). Fails without writing when the target is one of the
// files or when no picture is left. Throws Cancelled.
Result<ExportSummary> ExportPictures(ExportKind kind,
                                     const std::vector<std::filesystem::path>& files,
                                     const std::filesystem::path& target,
                                     const ExportProgress& progress = {});

}  // namespace tovrin
