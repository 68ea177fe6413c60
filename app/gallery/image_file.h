#pragma once

// What a picture file is, read from its content and never from its name: its format, its stored
// size and bits per pixel; and decoding it with a limit on the memory one picture may take.

#include <QImage>

#include <filesystem>
#include <optional>
#include <string>

class QImageReader;

namespace tovrin {

enum class ImageFormat { Jpeg, Png, Gif, Webp, OtherImage, NotImage };

struct ImageInfo {
    ImageFormat format = ImageFormat::NotImage;
    int width = 0;  // as stored, before any EXIF turn
    int height = 0;
    int bits = 0;         // bits per pixel as stored
    bool turned = false;  // its EXIF orientation turns it a quarter: it shows height × width
};

// No picture of an article needs more than this to decode; a hostile file asking for more fails.
inline constexpr int kImageMemoryLimitMb = 256;

// The file's format and stored size; format NotImage when its content is no picture Qt reads.
ImageInfo ProbeImage(const std::filesystem::path& file);

// A voice clip or song: no picture by its content, and a sound by its content (MP3, AAC, M4A,
// Ogg, FLAC, WAV, AMR) or by its name. The gallery shows such files as icons; exports leave them
// out.
bool IsSoundFile(const std::filesystem::path& file);

// Bits per pixel of a picture decoded into `format`, as its file stores it (24 for colour
// without alpha, 32 with, 8 for grey or a palette).
int StoredBitCount(QImage::Format format);

// "W x H x bits": the info text of a gallery thumbnail.
std::string InfoText(const ImageInfo& info);

// Decodes the file, turned as its EXIF orientation says, scaled down to fit `bound` when given (a
// JPEG is then decoded at 1/2 to 1/8 of its size, a PNG or GIF row by row, so a picture too large
// to decode whole still decodes scaled). A GIF gives its first frame. A null image when it cannot
// be decoded, also when its data ends early: never a picture with its lower part missing.
QImage DecodeImage(const std::filesystem::path& file, std::optional<QSize> bound = {});

}  // namespace tovrin
