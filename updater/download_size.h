#pragma once

#include <cstdint>
#include <string>

namespace tovrin {

// A byte count as the updater's caption shows it: kilobytes rounded to the nearest (a half to
// the even neighbour), "%d KB" up to 1000 of them, else "%.2f MB" of the rounded kilobytes.
// 1,024,000 bytes are "1000 KB", 1,025,024 bytes "0.98 MB", 1536 and 2560 bytes both "2 KB".
std::string FormatDownloadSize(std::int64_t bytes);

}  // namespace tovrin
