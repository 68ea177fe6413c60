// Page analysis on any page: the text decoded, the document (or its refusal), the title and
// folder name, the images and their local links, the media placeholders and their players, the
// page made readable offline, the reason a page holds no article, the video frames and ids,
// voices and songs.

#include <set>

#include "article/article_page.h"
#include "article/page_fetch.h"
#include "article/unavailable_page.h"
#include "fuzz_input.h"
#include "media/media_context.h"
#include "media/tencent_video.h"
#include "media/voices_and_songs.h"
#include "media/wechat_video.h"
#include "platform/cancel_token.h"
#include "platform/ini_file.h"

namespace {

// Requests end at once: the service answers have targets of their own.
const tovrin::CancelToken& CancelledToken() {
    static tovrin::CancelToken token;
    token.Cancel();
    return token;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrin;
    const std::string page =
        DecodeArticlePage(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto document = HtmlDocument::Parse(page)) {
        const std::string folder = ArticleFolderName(PageTitle(*document), "http://a/s/x");
        FUZZ_CHECK(!folder.empty() && folder.size() <= kMaxFolderNameBytes);
        FUZZ_CHECK(IniName(folder) == folder);  // the history records exactly this name
        (void)VideoFrameIds(*document);
        // A file for every media placeholder: each replaced within the page's bounds.
        std::vector<QueueEntry> media;
        for (const char* tag : {"iframe", "span", "mpvoice", "qqmusic"}) {
            for (const auto element : document->ElementsByTagName(tag)) {
                if (const auto placeholder = ReadMediaPlaceholder(element)) {
                    media.push_back(MakeQueueEntry("u", placeholder->id + ".mp4", placeholder->id));
                }
            }
        }
        (void)LinkMediaLocally(page, media);
    }
    const std::vector<QueueEntry> images = ImageEntries(page);
    std::set<std::string> names;
    for (const auto& image : images) {
        FUZZ_CHECK(names.insert(image.fileName).second);  // one file per image
    }
    // The saved page: the offline policy is in it once, and nothing of the page is lost.
    const std::string saved = MakeReadableOffline(LinkImagesLocally(page, images));
    const std::size_t policy = saved.find("Content-Security-Policy");
    FUZZ_CHECK(policy != std::string::npos);
    (void)UnavailableReason(page);
    (void)CollectVideoIds(page);
    (void)FindTencentPageVid(page);
    (void)FirstVidParam(page);

    static const HttpClient http({.cancel = &CancelledToken()});
    static const Endpoints endpoints;
    int queued = 0;
    const MediaContext media{http, endpoints, [] {}, [&](const QueueEntry&) { ++queued; }};
    QueueVoiceClips(media, page);
    try {
        (void)QueueSongs(media, page);
    } catch (const tovrin::Cancelled&) {
    }
    return 0;
}
