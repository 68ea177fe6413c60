#include "download_size.h"

#include <cmath>
#include <cstdio>

namespace tovrin {

std::string FormatDownloadSize(std::int64_t bytes) {
    // rint rounds a half to the even neighbour in the default rounding mode.
    const double kilobytes = std::rint(static_cast<double>(bytes) / 1024.0);
    char text[48];
    if (kilobytes <= 1000) {
        std::snprintf(text, sizeof text, "%.0f KB", kilobytes);
    } else {
        std::snprintf(text, sizeof text, "%.2f MB", kilobytes / 1024.0);
    }
    return text;
}

}  // namespace tovrin
