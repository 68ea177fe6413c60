#pragma once

// The gallery's pictures in a Word document (.docx, Office Open XML): each picture embedded in a
// centred paragraph of its own, its own size scaled down to fit the page's text area, a centred
// page number in the footer of every page.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "gallery/export_progress.h"

namespace tovrin {

struct DocxResult {
    int pictures = 0;  // how many went in
    // Why the pictures stopped before the last: the one that could not be read. The document
    // holds those before it all the same.
    std::optional<std::string> stopped;
};

// Writes the pictures in the order given. JPEG, PNG and GIF files are stored byte for byte (not
// compressed again); WebP and other formats, and JPEGs turned by their EXIF orientation, as PNG.
// A picture given twice is stored once. The file appears under its name only when complete.
// Throws Cancelled.
Result<DocxResult> WriteDocx(const std::vector<std::filesystem::path>& pictures,
                             const std::filesystem::path& target,
                             const ExportProgress& progress = {});

// `wanted`, or when a file of that name exists, "<stem> (2)<extension>", " (3)", ...: a name
// that overwrites nothing.
std::filesystem::path FreeFileName(const std::filesystem::path& wanted);

}  // namespace tovrin
