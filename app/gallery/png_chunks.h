#pragma once

// The parts of a PNG file a PDF can carry without decoding: the header, the palette, and the
// compressed image data (the IDAT chunks joined), which a PDF's Flate filter with the PNG
// predictors reads as it is.

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

struct PngChunks {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced = false;
    bool transparency = false;  // a tRNS chunk
    std::string palette;        // PLTE, three bytes an entry
    std::string data;           // the IDAT chunks joined
    bool checksums = true;      // every chunk's CRC-32 matches its bytes

    // Colour values per pixel as the PDF reads them.
    int Colours() const { return colourType == 2 ? 3 : 1; }
    // The data can go into a PDF as it is: no alpha, no interlacing, 8 bits (or fewer, in a
    // palette).
    bool Passable() const {
        return !interlaced && !transparency &&
               ((bitDepth == 8 && (colourType == 0 || colourType == 2)) ||
                (colourType == 3 && !palette.empty()));
    }
    // The whole picture is there: the checksums match, and the data is one complete zlib stream
    // (its own checksum right) holding every row of a picture that is not interlaced. A file cut
    // between two IDAT chunks has valid chunks and half the rows: only inflating it tells.
    bool Whole() const;
};

// None when the bytes are not a PNG file with an image header and data.
std::optional<PngChunks> ReadPngChunks(std::string_view bytes);

}  // namespace tovrin
