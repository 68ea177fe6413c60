#pragma once

// What a PDF needs to know of a JPEG file to carry it unchanged: its size, colour components and
// sample precision, whether Adobe's CMYK is stored inverted, and the EXIF orientation.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrin {

struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;          // 1 grey, 3 YCbCr/RGB, 4 CMYK/YCCK
    int precision = 8;           // bits per sample
    bool adobeInverted = false;  // an Adobe APP14 marker: CMYK stored inverted
    int orientation = 1;         // EXIF orientation 1 to 8
};

// The header of a baseline or progressive JPEG; none when the bytes are not one.
std::optional<JpegHeader> ReadJpegHeader(std::string_view bytes);

// Whether the JPEG's data runs to its end marker. A decoder shows a file cut short as grey below
// the cut and calls it a success; this tells it apart.
bool JpegIsWhole(std::string_view bytes);

}  // namespace tovrin
