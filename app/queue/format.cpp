/*
 * Renders the list's byte counts and durations as text. FormatByteSize scales down by 1024 at most
 * twice, so large values stay in Mb.
 */
#include "format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tovrin {

std::string FormatByteSize(double bytes, const QLocale& locale) {
    const char* unit = " b";
    if (bytes >= 1024) {
        bytes /= 1024;
        unit = " Kb";
        if (bytes >= 1024) {
            bytes /= 1024;
            unit = " Mb";
        }
    }
    // Group separators are forced on even when the given locale omits them: 3 GiB gives "3,072.00
    // Mb" in English.
    QLocale grouped = locale;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(bytes, 'f', 2).toStdString() + unit;
}

// Negative, NaN and infinite inputs all show "0 m 0 s". Example: 90061 s gives 1501 minutes and 1
// s; 25 h and 1 m; then 1 d and 1 h: "1 d 1 h 1 m 1 s".
std::string FormatDuration(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        seconds = 0;
    }
    seconds = std::min(seconds, 1e15);  // far past any wrap, and still a valid integer
    const auto minutesTotal =
        static_cast<std::uint16_t>(static_cast<std::uint64_t>(std::floor(seconds / 60)));
    const auto s = static_cast<std::uint16_t>(
        static_cast<std::uint64_t>(std::floor(seconds - 60.0 * minutesTotal)));
    std::uint16_t h = minutesTotal / 60;
    const std::uint16_t m = minutesTotal - 60 * h;
    const std::uint16_t d = h / 24;
    h -= 24 * d;
    char text[64];
    int used = 0;
    if (d > 0) {
        used += std::snprintf(text + used, sizeof text - used, "%d d ", d);
    }
    if (d > 0 || h > 0) {
        used += std::snprintf(text + used, sizeof text - used, "%d h ", h);
    }
    std::snprintf(text + used, sizeof text - used, "%d m %d s", m, s);
    return text;
}

}  // namespace tovrin
