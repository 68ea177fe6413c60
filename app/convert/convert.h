#pragma once

// Converting saved articles: the entry point of the window's commands and `Tovrin convert`.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "gallery/export_progress.h"

namespace tovrin {

enum class ConvertFormat { Markdown, Epub, Pdf };

// "md", "epub", "pdf"; none for anything else.
std::optional<ConvertFormat> ParseConvertFormat(std::string_view name);

struct ConvertOptions {
    // History.ini, for each article's address and time of saving (what its page does not say);
    // empty: none.
    std::filesystem::path history;
};

// Converts the articles saved in `folders` (each a folder the program saved an article into),
// from their saved pages and files only.
// - Markdown: a file per article, "<title>.md" beside its page, or `out` when given (one
//   article only).
// - EPUB, PDF: one book of all of them in the order given, written to `out`, or when it is
//   empty to DefaultConvertTarget.
// Every file appears only when complete, and a failure or a cancel leaves none of them (an
// existing file of the name stays as it was). The files written, or why not in the program's
// words. `progress` counts the articles read; Cancelled passes through.
Result<std::vector<std::filesystem::path>> ConvertArticles(
    const std::vector<std::filesystem::path>& folders, ConvertFormat format,
    const std::filesystem::path& out, const ConvertOptions& options,
    const ExportProgress& progress = {});

// Where a book goes when no name is given: beside the article's page for one article
// ("<title>.epub"); for several, in the folder that holds the first one, named after its title
// and their number ("<title> 等 3 篇.pdf").
std::filesystem::path DefaultConvertTarget(const std::vector<std::filesystem::path>& folders,
                                           ConvertFormat format);

}  // namespace tovrin
