#pragma once

// A picture file as a PDF image object whose data qpdf asks for only while it writes the file: a
// JPEG byte for byte, a PNG's compressed data where a PDF can carry it, anything else decoded
// then (scaled down when decoding it whole would take more than the memory one picture may).
// What reaches the page must still be the whole picture when it is read, or the writing fails
// naming it: no page is ever blank or half there. Shared by the gallery's PDF and the articles'.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "gallery/export_progress.h"

namespace tovrin {

// What the pictures of one PDF share while qpdf writes it: progress and cancel, and the failure
// that ended the writing (qpdf reports a provider's exception as an error of its own, so the
// writer's caller says this one instead).
struct PdfPictureWriting {
    std::function<void(int picture)> first;  // a picture's data is asked for, once per picture
    std::optional<std::string> failure;
};

struct PdfPicture {
    QPDFObjectHandle image;
    int width;  // pixels, before the turn
    int height;
    int rotate;  // degrees, clockwise, that the picture's page must turn
};

// The image object of picture `number`. A JPEG whose EXIF orientation turns it by quarters keeps
// its bytes and asks for a page turned by `rotate` when `turnByRotation`; otherwise it is
// decoded, turned, like any picture a PDF cannot carry. Throws ExportError when the file is no
// picture or is not whole.
PdfPicture MakePdfPicture(QPDF& pdf, const std::filesystem::path& file, bool turnByRotation,
                          PdfPictureWriting& writing, int number);

}  // namespace tovrin
