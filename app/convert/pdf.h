#pragma once

// Saved articles as one PDF of the articles as read: A4 pages with margins, each article from a
// new page with its title block, the text selectable (a CJK font embedded as a subset), pictures
// scaled to the text width and never split across pages (JPEGs byte for byte), links clickable,
// and a bookmark for each article.

#include <filesystem>
#include <memory>
#include <string>

#include "convert/pdf_join.h"
#include "convert/saved_article.h"
#include "gallery/export_progress.h"
#include "platform/atomic_file.h"

class QPainter;
class QPdfWriter;

namespace tovrin {

class PdfBook {
  public:
    // A PDF to be written to `target` (an existing one is replaced when it is complete). Throws
    // ExportError when no temporary file can be made beside it or no Chinese font is installed.
    // Needs the application object of Qt's GUI module (fonts).
    explicit PdfBook(const std::filesystem::path& target);
    ~PdfBook();
    PdfBook(const PdfBook&) = delete;
    PdfBook& operator=(const PdfBook&) = delete;

    // Lays the article out and writes its pages to the current part file; only its title, its
    // first page and its pictures' names are kept, so memory does not grow with the articles.
    // Throws ExportError, or Cancelled between pages.
    void Add(const SavedArticle& article, const ExportProgress& progress);
    // Joins the parts, one at a time, with the pictures' own bytes and a bookmark at each
    // article's first page, and puts the file in place. Throws ExportError, or Cancelled.
    void Finish(const ExportProgress& progress);

  private:
    // Starts the next part file, ending the one before.
    void StartPart(const std::string& title);
    void EndPart();

    std::filesystem::path target_;
    std::unique_ptr<PendingFile> file_;
    // The pages as Qt wrote them, in part files of a few hundred pages beside the target until
    // the book is joined (JoinPdfParts reads one part at a time), with each article's bookmark and
    // the pictures its stand-ins stand for.
    PdfParts parts_;
    std::unique_ptr<QPdfWriter> writer_;  // of the last part
    std::unique_ptr<QPainter> painter_;
    int partPages_ = 0;
};

}  // namespace tovrin
