/*
 * Walks a JPEG's marker segments from its start, reading only their headers. ReadJpegHeader stops
 * at the first frame header and keeps the EXIF orientation and Adobe flag met before it.
 * JpegIsWhole follows every segment, skips the entropy-coded data after each scan header, and
 * answers true only on reaching the end marker. Both read through Byte, which gives 0 past the
 * end, so a short file reads as zeros and is rejected by length checks instead of being overrun.
 */
#include "jpeg_header.h"

namespace tovrin {

namespace {

// Zero past the end keeps every read in range; the callers' length checks and value checks then
// reject what was cut short.
unsigned Byte(std::string_view bytes, std::size_t at) {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u;
}

// Big-endian, as JPEG stores segment lengths and frame fields: bytes 0x01 0x2C give 300.
unsigned Big16(std::string_view bytes, std::size_t at) {
    return Byte(bytes, at) << 8 | Byte(bytes, at + 1);
}

// The orientation tag (0x0112) of an EXIF block: "Exif\0\0", then a TIFF header.
int ExifOrientation(std::string_view exif) {
    // Orientation 1, no turn, answers anything not understood; 14 is the 6-byte prefix plus the
    // 8-byte TIFF header that the directory offset is read from.
    if (!exif.starts_with(std::string_view("Exif\0\0", 6)) || exif.size() < 14) {
        return 1;
    }
    const std::string_view tiff = exif.substr(6);
    const bool little = tiff.starts_with("II");
    if (!little && !tiff.starts_with("MM")) {
        return 1;
    }
    // "II" stores low byte first: bytes 0x12 0x01 read as 0x0112 here, but as 0x1201 in the "MM"
    // order.
    const auto u16 = [&](std::size_t at) {
        return little ? Byte(tiff, at) | Byte(tiff, at + 1) << 8 : Big16(tiff, at);
    };
    const auto u32 = [&](std::size_t at) {
        return little ? u16(at) | static_cast<std::size_t>(u16(at + 2)) << 16
                      : static_cast<std::size_t>(u16(at)) << 16 | u16(at + 2);
    };
    // The first directory's offset, counted from the TIFF header's start, not from the segment's.
    const std::size_t directory = u32(4);
    if (directory + 2 > tiff.size()) {
        return 1;
    }
    const unsigned entries = u16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        // Each entry is 12 bytes after the 2-byte count: tag, type, count, then the value field.
        const std::size_t entry = directory + 2 + 12 * static_cast<std::size_t>(i);
        if (entry + 12 > tiff.size()) {
            break;
        }
        if (u16(entry) == 0x0112) {
            // A 16-bit value sits in the first two bytes of the value field, read in the block's
            // byte order; anything outside 1 to 8 counts as no turn.
            const unsigned value = u16(entry + 8);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

}  // namespace

std::optional<JpegHeader> ReadJpegHeader(std::string_view bytes) {
    if (Byte(bytes, 0) != 0xFF || Byte(bytes, 1) != 0xD8) {
        return std::nullopt;
    }
    JpegHeader header;
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (Byte(bytes, at) != 0xFF) {
            return std::nullopt;
        }
        const unsigned marker = Byte(bytes, at + 1);
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        // The length counts its own two bytes, so the segment's content is length − 2 bytes from
        // at + 4.
        const std::size_t length = Big16(bytes, at + 2);
        if (length < 2) {
            return std::nullopt;
        }
        // substr clamps a segment that runs past the end to what remains, so a frame header cut
        // short fails the size check below.
        const std::string_view segment = bytes.substr(at + 4, length - 2);
        if (marker == 0xE1) {
            header.orientation = ExifOrientation(segment);
        } else if (marker == 0xEE && segment.starts_with("Adobe")) {
            header.adobeInverted = true;
        } else if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            // A start-of-frame marker: precision, height, width, components.
            if (segment.size() < 6) {
                return std::nullopt;
            }
            // Bytes 08 01 E0 02 80 03 give precision 8, height 480, width 640 and 3 components.
            header.precision = static_cast<int>(Byte(segment, 0));
            header.height = static_cast<int>(Big16(segment, 1));
            header.width = static_cast<int>(Big16(segment, 3));
            header.components = static_cast<int>(Byte(segment, 5));
            const bool usable =
                header.width > 0 && header.height > 0 &&
                (header.components == 1 || header.components == 3 || header.components == 4) &&
                (header.precision == 8 || header.precision == 12);
            return usable ? std::optional(header) : std::nullopt;
        } else if (marker == 0xDA || marker == 0xD9) {
            return std::nullopt;  // scan data before any frame header
        }
        // Past the two marker bytes and the length-counted segment.
        at += 2 + length;
    }
    return std::nullopt;
}

bool JpegIsWhole(std::string_view bytes) {
    if (Byte(bytes, 0) != 0xFF || Byte(bytes, 1) != 0xD8) {
        return false;
    }
    std::size_t at = 2;
    while (at + 2 <= bytes.size()) {
        if (Byte(bytes, at) != 0xFF) {
            return false;
        }
        const unsigned marker = Byte(bytes, at + 1);
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (marker == 0xD9) {
            return true;  // the end; whatever follows it is no concern of the picture
        }
        if (at + 4 > bytes.size()) {
            return false;
        }
        const std::size_t length = Big16(bytes, at + 2);
        // Unlike ReadJpegHeader, every segment must fit whole within the bytes.
        if (length < 2 || at + 2 + length > bytes.size()) {
            return false;
        }
        at += 2 + length;
        // Scan data carries no length, so it is scanned for the next real marker.
        if (marker == 0xDA) {
            // Entropy-coded data: a 0xFF in it is followed by a stuffed zero or a restart marker;
            // anything else is the next marker.
            for (;;) {
                at = bytes.find('\xFF', at);
                if (at == std::string_view::npos || at + 1 >= bytes.size()) {
                    return false;
                }
                const unsigned next = Byte(bytes, at + 1);
                // FF 00 is a data byte and FF D3 a restart; FF C4 ends the scan, and at is left on
                // its FF for the outer loop.
                if (next != 0x00 && (next < 0xD0 || next > 0xD7)) {
                    break;
                }
                at += 2;
            }
        }
    }
    // The bytes ran out before the end marker.
    return false;
}

}  // namespace tovrin
