// Times the analysis of a 5 MB article page (title, images, video frames, voices, songs, video
// ids, the page's local links) against gumbo's bare parse of the same page. The page is a real
// article's body repeated.
//
// usage: bench_analyse [FIXTURE_PAGE]

#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "article/article_page.h"
#include "article/page_fetch.h"
#include "media/tencent_video.h"
#include "media/voices_and_songs.h"
#include "media/wechat_video.h"
#include "median_time.h"

namespace {

using tovrin::bench::MedianMs;

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. For example, replacing "a" by "aa" in "aa" finds 0, then 2, and gives "aaaa".
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fixture =
        argc > 1 ? argv[1]
                 : std::string(TOVRIN_FIXTURES) +
                       "/pages/sogou_2018-04-06_qqmusic_bgimage_emoji_reformatted.html";
    std::ifstream in(fixture, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    // Songs of a type no service knows: parsed like the others, without a request.
    source = ReplaceAll(source, "musictype=\"1\"", "musictype=\"3\"");
    // One copy of the repeated unit runs from the first "<body" up to the last "</body>", which is
    // left out. The snippets appended give every copy one voice clip, one video iframe and one wxv
    // id.
    const auto bodyStart = source.find("<body");
    const auto bodyEnd = source.rfind("</body>");
    const std::string head = "<html><head><meta property=\"og:title\" content=\"基准\"></head>";
    const std::string body = source.substr(bodyStart, bodyEnd - bodyStart) +
                             "<section><mpvoice class=\"a\" name=\"v\" voice_encode_fileid=\"F\">"
                             "</mpvoice></section><iframe class=\"video_iframe\" "
                             "data-src=\"https://v.qq.com/iframe/preview.html?vid=t1&amp;x=1\">"
                             "</iframe><script>var v='wxv_1234567890123456789';</script>";
    std::string page = head;
    // Whole copies are added until the page reaches 5 MiB, so it can end up to one body larger.
    while (page.size() < 5 * 1024 * 1024) {
        page += body;
    }
    page += "</html>";

    // The baseline parses and frees the same page with gumbo's default options, taking the median
    // of seven runs like the analysis.
    const double bare = MedianMs([&] {
        GumboOutput* output =
            gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    });

    const tovrin::HttpClient http;
    const tovrin::Endpoints endpoints;
    std::size_t images = 0;
    std::size_t queued = 0;
    std::size_t ids = 0;
    std::size_t saved = 0;
    // The second callback only counts the entries queued by the song and voice steps.
    const tovrin::MediaContext media{http, endpoints, [] {},
                                     [&](const tovrin::QueueEntry&) { ++queued; }};
    const double ours = MedianMs([&] {
        const std::string decoded = tovrin::DecodeArticlePage(page);
        const auto document = tovrin::HtmlDocument::Parse(decoded);
        const std::string title = tovrin::PageTitle(*document);
        const std::vector<tovrin::QueueEntry> entries = tovrin::ImageEntries(decoded);
        images = entries.size();
        const tovrin::FrameVideos frames = tovrin::VideoFrameIds(*document);
        // The count is reset each round, so the printed count is one run's rather than a sum over
        // seven.
        queued = 0;
        (void)tovrin::QueueSongs(media, decoded);
        tovrin::QueueVoiceClips(media, decoded);
        const tovrin::StringList found = tovrin::CollectVideoIds(decoded);
        // Only the size of the relinked page is kept; it is printed in MB.
        saved = tovrin::LinkImagesLocally(decoded, entries).size();
        (void)tovrin::FindTencentPageVid(decoded);
        // `title.size() * 0` uses the title without changing the sum of text ids and frame ids.
        ids = found.size() + frames.ids.size() + title.size() * 0;
    });
    std::printf("page %.1f MB: %zu images, %zu voice entries, %zu video ids, saved %.1f MB\n",
                static_cast<double>(page.size()) / (1024 * 1024), images, queued, ids,
                static_cast<double>(saved) / (1024 * 1024));
    std::printf("gumbo bare parse   %8.1f ms\n", bare);
    std::printf("our analysis       %8.1f ms\n", ours);
    // A value above 1 means the analysis takes longer than gumbo's parse alone.
    std::printf("ratio              %8.2f\n", ours / bare);
    return 0;
}
