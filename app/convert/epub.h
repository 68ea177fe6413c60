#pragma once

// Saved articles as one EPUB 3 book: a chapter per article in the order added, each with its
// title, account and date; every picture inside the book; the first article's cover picture as
// the cover; a table of contents (and an NCX for older readers); CSS for CJK e-readers.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/picture_files.h"
#include "convert/saved_article.h"
#include "gallery/export_progress.h"
#include "platform/atomic_file.h"

namespace tovrin {

class EpubBook {
  public:
    // A book to be written to `target` (an existing one is replaced when the book is complete).
    // Throws ExportError when no temporary file can be made beside it.
    explicit EpubBook(const std::filesystem::path& target);
    ~EpubBook();
    EpubBook(const EpubBook&) = delete;
    EpubBook& operator=(const EpubBook&) = delete;

    // Writes the article's chapter aside and notes its pictures; only its title and its
    // pictures' names are kept, so memory does not grow with the articles. Throws ExportError.
    void Add(const SavedArticle& article);
    // Packs the book and puts it in place. Throws ExportError, or Cancelled while packing.
    void Finish(const ExportProgress& progress);

  private:
    struct Picture {
        std::string name;  // in the book: "images/0001.jpeg"
        std::string mediaType;
        std::filesystem::path source;  // the file packed: the article's own, or a PNG made of it
    };
    struct Chapter {
        std::string file;  // "chapter-001.xhtml"
        std::string title;
    };
    // The book's picture of a file of an article; none when it is not a picture a reader shows.
    const Picture* PictureOf(const std::filesystem::path& file);

    PictureFiles files_;

    std::filesystem::path target_;
    std::unique_ptr<PendingFile> file_;
    std::filesystem::path scratch_;  // chapters and converted pictures until the book is packed
    std::vector<Chapter> chapters_;
    std::map<int, Picture> pictures_;  // by the number of their bytes; no source: none
    std::vector<const Picture*> pictureOrder_;
    std::string cover_;  // the name of the cover picture in the book, or empty
    std::vector<std::string> accounts_;
    std::string date_;      // the first article's publication date
    std::string identity_;  // what the book's identifier is made from
};

}  // namespace tovrin
