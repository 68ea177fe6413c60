#pragma once

// The article page itself: reading it (once: each read counts with WeChat), and saving it
// with its images pointing at the local copies.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/queue_entry.h"
#include "platform/http_client.h"

namespace tovrin {

// No article page is larger; an endless answer stops here.
inline constexpr std::size_t kMaxPageSize = 64 << 20;

// The page's body, byte for byte and whatever its status, read as a browser would ask for it. A
// transfer a server began and broke off is tried again, up to three times in all; the last
// failure is returned.
HttpResponse FetchPage(const HttpClient& client, std::string_view url);

// The page text with every image address that stands whole (not as the beginning of a longer
// address) turned into "Images/<file name>", then every "data-src" into "src".
std::string LinkImagesLocally(std::string_view pageHtml, const std::vector<QueueEntry>& images);

// The page text with each placeholder of a video, voice clip or song (ReadMediaPlaceholder)
// whose id a file of `media` carries replaced by elements that play the files from the article
// folder: a <video> for each file of a video, an <audio> for a voice clip or a song. Placeholders
// no file stands for stay as they are, and so does a page too deeply nested to read.
std::string LinkMediaLocally(std::string_view pageHtml, const std::vector<QueueEntry>& media);

// The saved page made to read offline as the original reads online, with the fewest changes:
// right after <head>, a policy that lets the page load nothing from the network and run none of
// its scripts (offline they fail, online they would fetch, rewrite or hide), and a style that
// shows the article body, which WeChat keeps hidden until its scripts run; and no image asks
// for a cross-origin load, which a browser refuses for local files.
std::string MakeReadableOffline(std::string_view pageHtml);

// Writes the page as it arrived (`pageHtml`, not decoded: its entities stay what they are), with
// LinkImagesLocally's links — each image address found as decoded or written with "&amp;" —,
// made readable offline, as UTF-8 with one byte order mark. A file that cannot be written fails
// (WriteFailure) and is never left half-written.
Status SaveArticlePage(const std::filesystem::path& file, std::string_view pageHtml,
                       const std::vector<QueueEntry>& images);

}  // namespace tovrin
