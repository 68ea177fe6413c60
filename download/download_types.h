#pragma once

// What the multi-file downloader and its users say to each other.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "download/retry_policy.h"
#include "platform/http_client.h"
#include "platform/transfer_limits.h"

namespace tovrin {

using DownloadId = std::uint64_t;

// In the order of the names the download list shows for them.
enum class DownloadState {
    Ready,     // added, never started
    Done,      // every byte arrived and the file is in place
    Failed,    // the server refused the file, or every try failed
    Warnings,  // the data arrived but could not be stored (disk full, folder gone, no rights)
    Process,   // waiting for a slot or transferring
    Stopped,   // stopped by the user; what arrived is kept for the next start
};

// Waiting items start higher priority first, then in the order they were added.
enum class DownloadPriority { Lower, Normal, Higher };

struct DownloadRequest {
    std::string url;
    std::filesystem::path localFile;
    unsigned connections = 5;  // 1 to 10
    DownloadPriority priority = DownloadPriority::Normal;
    std::uint64_t maxSize = 0;  // a larger file fails; 0 for no limit
};

struct DownloadProgress {
    std::uint64_t totalSize = 0;  // 0 while unknown
    std::uint64_t received = 0;   // summed over all parts
    double speed = 0;             // bytes per second, smoothed
    double elapsedSeconds = 0;
    double remainingSeconds = 0;  // 0 when the size or the speed is 0
};

struct DownloaderOptions {
    std::string userAgent = kClientUserAgent;
    unsigned maxActiveItems = 5;
    RetryRules retry;
    // A connection slower than 1 KiB/s for 10 s is dropped and what is left of its piece asked
    // for again (the item only gives up by RetryRules): a stalled CDN connection holds a picture
    // up for seconds, not for the minute a lost one used to.
    TransferLimits limits{.speedFloor = 1024, .speedWindow = std::chrono::seconds(10)};
    // The smallest share a file is cut into, and the head start of a file's first request over
    // the others (what it receives while they wait for their first byte): a file too small for
    // two shares beside that head costs one request. Measured, see bench/README.md.
    std::uint64_t minShare = 64 * 1024;
    std::chrono::milliseconds progressInterval{250};
};

}  // namespace tovrin
