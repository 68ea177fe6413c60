#pragma once

// Pictures the gallery tests make for themselves: solid colours of a given size and format,
// JPEGs with an EXIF orientation, files that only look like pictures.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>

#include <gif_lib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_files.h"

namespace tovrin::test {

// Qt writes no GIF: a one-colour GIF of giflib's making.
inline void WriteSolidGif(const std::filesystem::path& file, QSize size, QColor colour) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(file.c_str(), false, &error);
    GifColorType colours[2] = {
        {static_cast<GifByteType>(colour.red()), static_cast<GifByteType>(colour.green()),
         static_cast<GifByteType>(colour.blue())},
        {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, size.width(), size.height(), 1, 0, map);
    EGifPutImageDesc(gif, 0, 0, size.width(), size.height(), false, nullptr);
    std::vector<GifPixelType> row(static_cast<std::size_t>(size.width()), 0);
    for (int y = 0; y < size.height(); ++y) {
        EGifPutLine(gif, row.data(), size.width());
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
}

inline std::filesystem::path MakePicture(const std::filesystem::path& file, QSize size,
                                         QColor colour, const char* format,
                                         QImage::Format pixels = QImage::Format_RGB32) {
    if (std::string_view(format) == "gif") {
        WriteSolidGif(file, size, colour);
        return file;
    }
    QImage image(size, pixels);
    image.fill(colour);
    QImageWriter writer(QString::fromStdString(file.string()), format);
    writer.write(image);
    return file;
}

// A JPEG whose EXIF block says how it shows: an APP1 "Exif" segment inserted after SOI.
inline std::filesystem::path MakeTurnedJpeg(const std::filesystem::path& file, QSize size,
                                            int orientation) {
    MakePicture(file, size, Qt::darkGreen, "jpeg");
    std::string bytes = ReadFile(file);
    // TIFF, little-endian: one directory entry, the orientation tag (SHORT, one value).
    std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
    tiff += static_cast<char>(orientation);
    tiff += std::string(7, '\0');  // the rest of the value, then no next directory
    const std::string exif = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = exif.size() + 2;
    std::string app1 = "\xFF\xE1";
    app1 += static_cast<char>(length >> 8);
    app1 += static_cast<char>(length & 0xFF);
    bytes.insert(2, app1 + exif);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file;
}

inline std::filesystem::path MakeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

}  // namespace tovrin::test
