/*
 * Walks a PNG file's chunks once, keeping the header fields, the palette, whether a tRNS chunk
 * appeared and the IDAT bodies joined in order, while folding each chunk's CRC-32 check into one
 * flag. ReadPngChunks returns a result only when a header with a positive size and some data were
 * seen. Whole then inflates the joined data to confirm it is one finished zlib stream of exactly
 * the size the header implies.
 */
#include "png_chunks.h"

#include <zlib.h>

#include <array>

namespace tovrin {

namespace {

// Reads four bytes at `at` as a big-endian number, e.g. 00 00 01 0D gives 269; the caller must
// leave four bytes there.
std::uint32_t Big32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

}  // namespace

std::optional<PngChunks> ReadPngChunks(std::string_view bytes) {
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.starts_with(kSignature)) {
        return std::nullopt;
    }
    PngChunks png;
    bool header = false;
    std::size_t at = kSignature.size();
    // Twelve bytes are the least a chunk takes: length, type and CRC around an empty body. Fewer
    // left at the end are ignored.
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = Big32(bytes, at);
        const std::string_view type = bytes.substr(at + 4, 4);
        // Compared against what remains after the twelve fixed bytes, so `at + 12 + length` cannot
        // run past the end.
        if (length > bytes.size() - at - 12) {
            return std::nullopt;  // cut short
        }
        const std::string_view body = bytes.substr(at + 8, length);
        // The CRC covers the type and the body but not the length. Once one chunk fails, the flag
        // stays false for the whole file.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4),
                                static_cast<uInt>(length + 4));
        png.checksums = png.checksums && crc == Big32(bytes, at + 8 + length);
        if (type == "IHDR" && length >= 13) {
            png.width = static_cast<int>(Big32(body, 0));
            png.height = static_cast<int>(Big32(body, 4));
            png.bitDepth = static_cast<unsigned char>(body[8]);
            png.colourType = static_cast<unsigned char>(body[9]);
            png.interlaced = body[12] != 0;
            // A width or height above INT_MAX turns negative in the cast and counts as no header.
            // A later IHDR overwrites an earlier one.
            header = png.width > 0 && png.height > 0;
        } else if (type == "PLTE") {
            png.palette = body;
        } else if (type == "tRNS") {
            png.transparency = true;
        } else if (type == "IDAT") {
            png.data += body;
        } else if (type == "IEND") {
            // Bytes after IEND are never read.
            break;
        }
        at += 12 + length;
    }
    if (!header || png.data.empty()) {
        return std::nullopt;
    }
    return png;
}

bool PngChunks::Whole() const {
    if (!checksums || interlaced) {
        return false;
    }
    // Example: an RGB picture 100 wide at 8 bits takes (2400 + 7) / 8 = 300 bytes plus its filter
    // byte, 301. A 1-bit palette picture 10 wide takes 2 + 1 = 3.
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(width) * channels * bitDepth + 7) / 8 + 1;  // and its filter
    const std::uint64_t expected = rowBytes * static_cast<std::uint64_t>(height);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::array<Bytef, 64 * 1024> out;
    std::uint64_t produced = 0;
    int status = Z_OK;
    // Stops as soon as more than the expected bytes have come out, so oversized data fails without
    // being inflated whole.
    while (status == Z_OK && produced <= expected) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        status = inflate(&stream, Z_NO_FLUSH);
        produced += out.size() - stream.avail_out;
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            break;  // the data ends before the stream does
        }
    }
    inflateEnd(&stream);
    // Z_STREAM_END means zlib reached the stream's end and its Adler-32 matched; the count must
    // also be exact.
    return status == Z_STREAM_END && produced == expected;
}

}  // namespace tovrin
