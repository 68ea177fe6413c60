#include "png_chunks.h"

namespace tovrin {

namespace {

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
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = Big32(bytes, at);
        const std::string_view type = bytes.substr(at + 4, 4);
        if (length > bytes.size() - at - 12) {
            return std::nullopt;  // cut short
        }
        const std::string_view body = bytes.substr(at + 8, length);
        if (type == "IHDR" && length >= 13) {
            png.width = static_cast<int>(Big32(body, 0));
            png.height = static_cast<int>(Big32(body, 4));
            png.bitDepth = static_cast<unsigned char>(body[8]);
            png.colourType = static_cast<unsigned char>(body[9]);
            png.interlaced = body[12] != 0;
            header = png.width > 0 && png.height > 0;
        } else if (type == "PLTE") {
            png.palette = body;
        } else if (type == "tRNS") {
            png.transparency = true;
        } else if (type == "IDAT") {
            png.data += body;
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    if (!header || png.data.empty()) {
        return std::nullopt;
    }
    return png;
}

}  // namespace tovrin
