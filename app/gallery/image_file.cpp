/*
 * Reads what the gallery shows about a file. ProbeImage takes the format, size, stored bits per
 * pixel and EXIF turning from the header through QImageReader, and InfoText writes them out.
 * DecodeImage gives the picture itself, scaled while reading to fit a bound. GIFs go through
 * giflib instead, both for their colour bits and to decode and average down their first frame, and
 * WebP bits come from the file's own header. A JPEG is read whole and checked before decoding, so
 * a truncated one gives a null image.
 */
#include "image_file.h"

#include <gif_lib.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "common/text_helpers.h"
#include "gallery/jpeg_header.h"
#include "platform/file_bytes.h"

namespace tovrin {

namespace {

// Content decides the format, so a PNG named .jpg still reads; the allocation limit, in megabytes,
// makes the reader refuse pictures that would need more.
void Configure(QImageReader& reader) {
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kImageMemoryLimitMb);
}

// The same limit in bytes, a megabyte being 1 << 20, for the GIF path that does not go through
// QImageReader.
constexpr std::uint64_t kMemoryLimit = static_cast<std::uint64_t>(kImageMemoryLimitMb) << 20;

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// Null when the file cannot be opened or does not start as a GIF.
GifFile OpenGif(const std::filesystem::path& file) {
    int error = 0;
    return GifFile(DGifOpenFileName(file.c_str(), &error));
}

// Reads up to the first frame's descriptor; its transparent index, -1 for none. False when the
// file ends first or is no GIF.
bool ToFirstFrame(GifFileType* gif, int& transparent) {
    transparent = -1;
    // Extensions before the first frame are read and passed over; a later control block replaces
    // the transparent index of an earlier one.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            // DGifGetImageDesc fills gif->Image with the frame's position, size, interlacing and
            // own colour table, and leaves the reader at its pixels.
            return DGifGetImageDesc(gif) != GIF_ERROR;
        }
        if (type != EXTENSION_RECORD_TYPE) {
            return false;  // the trailer before any frame
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
            return false;
        }
        // In a graphic control block, block[0] is its length, bit 0 of block[1] says a transparent
        // colour is set, and block[4] is its index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) {
            transparent = block[4];
        }
        // An extension's remaining sub-blocks must be read before the next record; block becomes
        // null after the last one.
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                return false;
            }
        }
    }
}

// The bits per pixel a GIF stores: those of the first frame's colour table.
int GifBits(const std::filesystem::path& file) {
    const GifFile gif = OpenGif(file);
    int transparent = -1;
    if (!gif) {
        return 0;
    }
    // With a global table nothing more is read and its bits are returned; only without one is the
    // first frame read for its own table. No table at all gives 0.
    if (!gif->SColorMap && !ToFirstFrame(gif.get(), transparent)) {
        return 0;
    }
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    return map ? map->BitsPerPixel : 0;
}

// WebP stores colour in 24 bits, 32 with alpha: VP8 has none, VP8L and VP8X say in a flag.
int WebpBits(const std::filesystem::path& file) {
    // Only the first 32 bytes are read; fewer than 30, or no RIFF and WEBP signature, give 0.
    const std::string head = ReadFileBytes(file, 32).value_or(std::string());
    if (head.size() < 30 || !head.starts_with("RIFF") || head.compare(8, 4, "WEBP") != 0) {
        return 0;
    }
    // The first chunk's name at offset 12 decides which byte holds the flag: bit 0x10 of byte 24
    // for VP8L, of byte 20 for VP8X, and no alpha for any other chunk.
    const std::string_view chunk = std::string_view(head).substr(12, 4);
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(head[at]); };
    const bool alpha = chunk == "VP8L"   ? (byte(24) & 0x10) != 0
                       : chunk == "VP8X" ? (byte(20) & 0x10) != 0
                                         : false;
    return alpha ? 32 : 24;
}

// The first frame of a GIF as it shows (on its logical screen, transparent around and through
// it), scaled down by area to `size`. Qt's own reader shows a GIF cut short as a whole picture
// with black below the cut and refuses a large one outright; this reads the frame's indexes
// (one byte a pixel), fails on a cut, and makes only the scaled picture. Null when it cannot.
QImage DecodeGif(const std::filesystem::path& file, std::optional<QSize> bound) {
    const GifFile gif = OpenGif(file);
    int transparent = -1;
    if (!gif || !ToFirstFrame(gif.get(), transparent)) {
        return {};
    }
    const QSize screen(gif->SWidth, gif->SHeight);
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    // One byte per pixel of the frame; negative sizes count as zero, and a frame needing more than
    // the memory limit is refused.
    const std::uint64_t indexes = static_cast<std::uint64_t>(std::max(0, frame.Width)) *
                                  static_cast<std::uint64_t>(std::max(0, frame.Height));
    if (!map || screen.isEmpty() || indexes == 0 || indexes > kMemoryLimit) {
        return {};
    }
    QSize size = screen;
    // The logical screen is scaled, not the frame: a 1000 x 500 screen within 200 x 200 becomes
    // 200 x 100, and without a bound the size stays.
    if (bound && (size.width() > bound->width() || size.height() > bound->height())) {
        size = size.scaled(*bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    // The result holds four bytes a pixel and must fit the same limit.
    if (static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) * 4 >
        kMemoryLimit) {
        return {};
    }
    std::vector<GifPixelType> raster(indexes);
    const auto row = [&](int y) {
        return raster.data() + static_cast<std::size_t>(y) * frame.Width;
    };
    if (frame.Interlace) {
        // Interlaced rows arrive in four passes: every eighth row from 0, every eighth from 4,
        // every fourth from 2, then every odd row. Each row is written to its own place in the
        // raster.
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) {
                // A frame cut short fails here, and the whole decode gives a null image rather
                // than part of one.
                if (DGifGetLine(gif.get(), row(y), frame.Width) == GIF_ERROR) {
                    return {};
                }
            }
        }
    } else {
        for (int y = 0; y < frame.Height; ++y) {
            if (DGifGetLine(gif.get(), row(y), frame.Width) == GIF_ERROR) {
                return {};
            }
        }
    }
    std::array<QRgb, 256> colours{};  // an index past the table, or the transparent one, is clear
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        // Every colour is opaque and the transparent index fully clear, so each alpha sum below is
        // 255 times the count of opaque pixels.
        colours[static_cast<std::size_t>(i)] =
            i == transparent ? 0
                             : qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    }

    // Each pixel of the picture is the mean of the screen's pixels that fall on it (colours
    // weighted by their opacity).
    QImage picture(size, QImage::Format_ARGB32);
    // The allocation itself can fail and give a null QImage.
    if (picture.isNull()) {
        return {};
    }
    // The screen's columns that fall on each column of the picture: [edges[x], edges[x + 1]).
    std::vector<int> edges(static_cast<std::size_t>(size.width()) + 1);
    // Edges are x * screen / size, rounded down: a 1000-pixel screen into 200 columns gives 0, 5,
    // 10, ..., 1000.
    for (int x = 0; x <= size.width(); ++x) {
        edges[static_cast<std::size_t>(x)] =
            static_cast<int>(static_cast<std::int64_t>(x) * screen.width() / size.width());
    }
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(size.width()) * 5);
    for (int y = 0; y < size.height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        // The screen rows for this picture row, at least one even where rounding would give none.
        const int top =
            static_cast<int>(static_cast<std::int64_t>(y) * screen.height() / size.height());
        const int bottom = std::max(top + 1, static_cast<int>(static_cast<std::int64_t>(y + 1) *
                                                              screen.height() / size.height()));
        for (int sy = top; sy < bottom; ++sy) {
            // Screen coordinates become frame coordinates; whatever lies outside the frame counts
            // as clear.
            const int fy = sy - frame.Top;
            const bool inFrame = fy >= 0 && fy < frame.Height;
            for (int x = 0; x < size.width(); ++x) {
                std::uint64_t* sum = &sums[static_cast<std::size_t>(x) * 5];
                const int left = edges[static_cast<std::size_t>(x)];
                const int right = std::max(left + 1, edges[static_cast<std::size_t>(x) + 1]);
                for (int sx = left; sx < right; ++sx) {
                    const int fx = sx - frame.Left;
                    const QRgb colour =
                        inFrame && fx >= 0 && fx < frame.Width ? colours[row(fy)[fx]] : 0;
                    // Colours are summed weighted by alpha, with the alpha sum and the pixel count
                    // kept beside them.
                    const unsigned alpha = qAlpha(colour);
                    sum[0] += qRed(colour) * alpha;
                    sum[1] += qGreen(colour) * alpha;
                    sum[2] += qBlue(colour) * alpha;
                    sum[3] += alpha;
                    sum[4] += 1;
                }
            }
        }
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const std::uint64_t* sum = &sums[static_cast<std::size_t>(x) * 5];
            // The colour is the alpha-weighted mean and the alpha the plain mean: two opaque red
            // pixels and two clear ones give red with alpha 510 / 4 = 127, and all clear gives 0.
            out[x] =
                sum[3] == 0
                    ? 0
                    : qRgba(static_cast<int>(sum[0] / sum[3]), static_cast<int>(sum[1] / sum[3]),
                            static_cast<int>(sum[2] / sum[3]), static_cast<int>(sum[3] / sum[4]));
        }
    }
    return picture;
}

}  // namespace

// Formats with an unused fourth byte, RGB32 and RGBX8888, count 24 like RGB888, and RGBX64 counts
// 48. Formats not listed, such as ARGB32, count 32, and an invalid one 0.
int StoredBitCount(QImage::Format format) {
    switch (format) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
            return 1;
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_Alpha8:
            return 8;
        case QImage::Format_Grayscale16:
            return 16;
        case QImage::Format_RGB32:
        case QImage::Format_RGB888:
        case QImage::Format_BGR888:
        case QImage::Format_RGBX8888:
            return 24;
        case QImage::Format_RGBX64:
            return 48;
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
            return 64;
        case QImage::Format_Invalid:
            return 0;
        default:
            return 32;
    }
}

ImageInfo ProbeImage(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    Configure(reader);
    ImageInfo info;
    // Only the header is read; a file Qt cannot recognise gives the default ImageInfo.
    if (!reader.canRead()) {
        return info;
    }
    const QByteArray format = reader.format();
    info.format = format == "jpeg"   ? ImageFormat::Jpeg
                  : format == "png"  ? ImageFormat::Png
                  : format == "gif"  ? ImageFormat::Gif
                  : format == "webp" ? ImageFormat::Webp
                                     : ImageFormat::OtherImage;
    // Invalid, with sides of -1, when the handler cannot tell the size without decoding.
    const QSize size = reader.size();
    info.width = size.width();
    info.height = size.height();
    // Qt knows a GIF's or a WebP's pixels only once it decodes them: their headers say.
    info.bits = info.format == ImageFormat::Gif    ? GifBits(file)
                : info.format == ImageFormat::Webp ? WebpBits(file)
                                                   : StoredBitCount(reader.imageFormat());
    // Qt's Rotate270 includes the Rotate90 flag, so turned holds for a quarter turn either way.
    info.turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    return info;
}

bool IsSoundFile(const std::filesystem::path& file) {
    static constexpr std::array<std::string_view, 9> kSoundNames = {
        ".mp3", ".m4a", ".aac", ".ogg", ".oga", ".flac", ".wav", ".amr", ".silk"};
    const std::string bytes = ReadFileBytes(file, 16).value_or(std::string());
    const std::string_view head(bytes);
    const auto part = [&](std::size_t at, std::size_t length) {
        // A slice starting beyond the bytes read is empty rather than throwing, which covers files
        // under 16 bytes.
        return at <= head.size() ? head.substr(at, length) : std::string_view();
    };
    // Both bytes are 0 when the file holds fewer than two, so the frame test fails.
    const unsigned first = head.size() >= 2 ? static_cast<unsigned char>(head[0]) : 0u;
    const unsigned second = head.size() >= 2 ? static_cast<unsigned char>(head[1]) : 0u;
    const bool soundContent =
        head.starts_with("ID3") || (first == 0xFF && (second & 0xE0) == 0xE0) ||  // MP3, AAC
        (part(4, 4) == "ftyp" && (part(8, 2) == "M4" || part(8, 2) == "F4")) ||
        head.starts_with("OggS") || head.starts_with("fLaC") || head.starts_with("#!AMR") ||
        head.starts_with("#!SILK") || (head.starts_with("RIFF") && part(8, 4) == "WAVE");
    const std::string extension = LowerAscii(file.extension().string());
    const bool soundName =
        std::find(kSoundNames.begin(), kSoundNames.end(), extension) != kSoundNames.end();
    // Whatever the bytes or name say, a file Qt reads as an image is no sound file.
    return (soundContent || soundName) && ProbeImage(file).format == ImageFormat::NotImage;
}

std::string InfoText(const ImageInfo& info) {
    // For example "640 x 480 x 24".
    return std::to_string(info.width) + " x " + std::to_string(info.height) + " x " +
           std::to_string(info.bits);
}

QImage DecodeImage(const std::filesystem::path& file, std::optional<QSize> bound) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    // peek leaves the bytes in the device, so the reader below starts at the beginning.
    const QByteArray head = in.peek(6);
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) {
        // A GIF signature sends any file, whatever its name, down the giflib path.
        return DecodeGif(file, bound);
    }
    QImageReader reader;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (head.startsWith("\xFF\xD8")) {
        // A JPEG cut short decodes "successfully", grey below the cut: only a whole one is read.
        bytes = in.readAll();
        if (!JpegIsWhole(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
            return {};
        }
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else {
        // Other formats stream from the open file.
        reader.setDevice(&in);
    }
    Configure(reader);
    // The EXIF orientation is applied, so the picture comes out as it shows.
    reader.setAutoTransform(true);
    if (bound) {
        QSize size = reader.size();
        // reader.size() is the stored size, before turning.
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) {
            size.transpose();  // the bound applies to the picture as it shows
        }
        // An unknown size, or a picture already within the bound, is decoded at full size.
        if (size.isValid() && (size.width() > bound->width() || size.height() > bound->height())) {
            // A stored 4000 x 3000 picture turned a quarter shows as 3000 x 4000. Within 800 x 800
            // that gives 600 x 800, which is passed to the reader as 800 x 600 and comes out
            // turned to 600 x 800.
            QSize scaled = size.scaled(*bound, Qt::KeepAspectRatio);
            if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) {
                scaled.transpose();  // the reader scales before it turns
            }
            reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
        }
    }
    // A null image when decoding fails, including for a picture past the allocation limit.
    return reader.read();
}

}  // namespace tovrin
