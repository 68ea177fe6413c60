#include "convert.h"

#include <fstream>

#include "common/text_helpers.h"
#include "convert/epub.h"
#include "convert/markdown.h"
#include "convert/pdf.h"
#include "convert/saved_article.h"
#include "core/queue_entry.h"
#include "platform/atomic_file.h"

namespace tovrin {

namespace {

namespace fs = std::filesystem;

const char* Extension(ConvertFormat format) {
    switch (format) {
        case ConvertFormat::Markdown:
            return ".md";
        case ConvertFormat::Epub:
            return ".epub";
        case ConvertFormat::Pdf:
            return ".pdf";
    }
    return "";
}

fs::path Plain(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

SavedRecords ReadRecords(const ConvertOptions& options) {
    std::error_code ec;
    if (options.history.empty() || !fs::is_regular_file(options.history, ec)) {
        return {};
    }
    return SavedRecords(IniFile(options.history));
}

// Reads one article after the other, so that only one is in memory at a time.
template <typename Each>
void ForEachArticle(const std::vector<fs::path>& folders, const SavedRecords& records,
                    const ExportProgress& progress, Each&& each) {
    const int total = static_cast<int>(folders.size());
    for (int i = 0; i < total; ++i) {
        progress.Step(i, total);
        Result<SavedArticle> article =
            ReadSavedArticle(folders[static_cast<std::size_t>(i)], records);
        if (!article.Ok()) {
            throw ExportError(article.Error());
        }
        each(*article);
    }
    progress.Step(total, total);
}

}  // namespace

std::optional<ConvertFormat> ParseConvertFormat(std::string_view name) {
    if (name == "md" || name == "markdown") {
        return ConvertFormat::Markdown;
    }
    if (name == "epub") {
        return ConvertFormat::Epub;
    }
    if (name == "pdf") {
        return ConvertFormat::Pdf;
    }
    return std::nullopt;
}

fs::path DefaultConvertTarget(const std::vector<fs::path>& folders, ConvertFormat format) {
    if (folders.empty()) {
        return {};
    }
    const fs::path first = Plain(folders.front());
    const std::optional<fs::path> page = SavedPageOf(first);
    const std::string stem = page ? page->stem().string() : first.filename().string();
    if (folders.size() == 1) {
        return first / (stem + Extension(format));
    }
    const std::string count = " 等 " + std::to_string(folders.size()) + " 篇";
    return first.parent_path() /
           (CutUtf8(stem, kMaxFolderNameBytes - count.size()) + count + Extension(format));
}

Result<std::vector<fs::path>> ConvertArticles(const std::vector<fs::path>& folders,
                                              ConvertFormat format, const fs::path& out,
                                              const ConvertOptions& options,
                                              const ExportProgress& progress) {
    if (folders.empty()) {
        return Status::Failed("没有要转换的文章。");
    }
    if (format == ConvertFormat::Markdown && !out.empty() && folders.size() > 1) {
        return Status::Failed(
            "多篇文章转为 Markdown 时每篇写在各自的文件夹里，不能指定一个输出文件。");
    }
    std::vector<fs::path> written;
    const Status done = Exporting([&] {
        const SavedRecords records = ReadRecords(options);
        if (format == ConvertFormat::Markdown) {
            // Each file is made aside and all are put in place at the end: a failure midway
            // leaves none.
            std::vector<PendingFile> files;
            ForEachArticle(folders, records, progress, [&](const SavedArticle& article) {
                const fs::path target = out.empty() ? article.page.parent_path() /
                                                          (article.page.stem().string() + ".md")
                                                    : out;
                RemoveStaleTemporaries(target);
                files.push_back(Require(PendingFile::Create(target)));
                std::ofstream file(files.back().Path(), std::ios::binary);
                file << ArticleMarkdown(article, FolderLink(fs::absolute(target).parent_path(),
                                                            fs::absolute(article.folder)));
                file.close();
                if (!file) {
                    throw ExportError(WriteFailure(target));
                }
                written.push_back(target);
            });
            for (PendingFile& file : files) {
                Require(file.Commit());
            }
            return;
        }
        const fs::path target = out.empty() ? DefaultConvertTarget(folders, format) : out;
        if (format == ConvertFormat::Epub) {
            EpubBook book(target);
            ForEachArticle(folders, records, progress,
                           [&](const SavedArticle& article) { book.Add(article); });
            book.Finish(progress);
        } else {
            PdfBook book(target);
            ForEachArticle(folders, records, progress,
                           [&](const SavedArticle& article) { book.Add(article, progress); });
            book.Finish(progress);
        }
        written.push_back(target);
    });
    if (!done.Ok()) {
        return done;
    }
    return written;
}

}  // namespace tovrin
