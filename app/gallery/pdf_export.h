#pragma once

#include <filesystem>
#include <vector>

#include "gallery/export_progress.h"

namespace tovrin {

// One page per picture, in the order given, each page the picture's size at 96 pixels an inch.
// A JPEG goes in byte for byte (its EXIF turn becomes the page's rotation, CMYK keeps its
// colours); a PNG without transparency keeps its compressed data; anything else is decoded,
// laid on white and stored losslessly, scaled down when decoding it whole would take more than
// the memory one picture may. A picture whose data ends early or does not decode fails the
// export with its name: no page is ever blank or half there. Pictures are read one at a time
// while the file is written, so memory does not grow with their number. The file appears under
// its name only when complete (an existing one is then replaced). Throws Cancelled.
Status WritePdf(const std::vector<std::filesystem::path>& pictures,
                const std::filesystem::path& target, const ExportProgress& progress = {});

}  // namespace tovrin
