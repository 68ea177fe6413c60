#pragma once

// The book's PDF joined from the part files Qt's PDF writer wrote of its articles, written object
// by object: each part read by libqpdf in turn, its pages copied with every object they reach,
// then the page tree, the bookmarks and the table of where each object is. libqpdf keeps every
// object of a file it has read, and its own writer every object of the file it writes, so the
// join holds one part's objects at a time and its memory does not grow with the articles.

#include <QSize>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/picture_files.h"
#include "platform/cancel_token.h"

namespace tovrin {

// Qt would decode and compress every photograph anew, so it draws a stand-in of this size for
// picture `number` instead (the size tells the number); the join puts the picture's own bytes in
// its place.
QSize StandInSize(int number);

struct PdfBookmark {
    std::string title;
    int page;  // the first page of its article, 0-based in the book
};

// What Qt wrote of the articles.
struct PdfParts {
    std::vector<std::filesystem::path> files;  // in order
    int pages = 0;                             // that Qt was given to draw into them
    std::vector<PdfBookmark> bookmarks;        // an article each, in order
    PictureFiles pictures;                     // what the stand-ins stand for
};

// Writes the book into `file`: the parts' pages in order, each picture once (JPEGs byte for byte),
// each part's fonts named as the subsets they are, a bookmark at each article's first page, and
// the document information of the first part under `title`. Throws ExportError when a picture
// cannot be read, Cancelled when `cancel` is (looked at between parts and pictures), and another
// std::exception when a part cannot be read, holds other pages than Qt was given, or the file
// cannot be written.
void JoinPdfParts(const PdfParts& parts, const std::string& title,
                  const std::filesystem::path& file, const CancelToken* cancel);

}  // namespace tovrin
