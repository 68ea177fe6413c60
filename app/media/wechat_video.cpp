/*
 * Resolves videos hosted by WeChat and collects the video ids of a page's text. CollectVideoIds
 * finds the ids. ResolveWeChatVideo asks the video player service for a video's play addresses,
 * which ReadPlayAddresses reads, then probes each address's size with ProbeSizeKb and queues only
 * the largest. AddOnce keeps the id list free of repeats that differ only in letter case, keeping
 * the first spelling seen.
 */
#include "wechat_video.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "media/tencent_video.h"

namespace tovrin {

namespace {

// A linear scan, so each addition costs one comparison per id already held.
void AddOnce(StringList& ids, std::string id) {
    const bool known = std::any_of(ids.begin(), ids.end(), [&](const std::string& other) {
        return EqualsIgnoreCase(id, other);
    });
    if (!known) {
        ids.push_back(std::move(id));
    }
}

}  // namespace

StringList ReadPlayAddresses(std::string_view body) {
    // Parsed without exceptions: text that is not JSON gives a discarded value, and that gives an
    // empty list.
    const auto root = nlohmann::json::parse(SanitizeUtf8(body), nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("url_info") ||
        !root["url_info"].is_array()) {
        return {};
    }
    StringList addresses;
    for (const auto& play : root["url_info"]) {
        // Elements without a text "url" are skipped, so the list can be shorter than "url_info".
        if (play.is_object() && play.contains("url") && play["url"].is_string()) {
            addresses.push_back(play["url"].get<std::string>());
        }
    }
    return addresses;
}

std::optional<QueueEntry> ResolveWeChatVideo(const MediaContext& context, std::string_view vid) {
    const std::string url =
        context.endpoints.wechatHttp +
        "/mp/videoplayer?action=get_mp_video_play_url&preview=0&x5=0&f=json&vid=" +
        std::string(vid);
    const HttpResponse answer = ServiceGet(context, url);
    if (answer.failure == HttpFailure::Cancelled) {
        throw Cancelled();
    }
    if (!answer.Succeeded()) {
        // The service could not be reached: the user sees the parse-failure message.
        context.reportParseFailure();
        return std::nullopt;
    }
    const StringList addresses = ReadPlayAddresses(answer.body);
    // The largest file in whole KiB; on a tie the one later in the answer.
    std::int64_t best = 0;
    std::string chosen;
    // An address whose probe fails or reports under 1 KiB is passed over. For sizes [500, 800,
    // 800], the strict > applied from the end keeps the last 800.
    for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) {
        if (const auto kilobytes = ProbeSizeKb(context.http, *it); kilobytes && *kilobytes > best) {
            best = *kilobytes;
            chosen = *it;
        }
    }
    // No addresses, or none at least 1 KiB in size: nothing is queued and nothing is shown.
    if (best == 0) {
        return std::nullopt;
    }
    return MakeQueueEntry(chosen, LastSegmentBeforeQuery(chosen), std::string(vid));
}

StringList CollectVideoIds(std::string_view text) {
    StringList ids;
    constexpr std::string_view kWxv = "'wxv_";
    constexpr std::size_t kIdLength = 23;  // "wxv_" and 19 more characters
    for (auto at = text.find(kWxv); at != std::string_view::npos;
         at = text.find(kWxv, at + 1 + kIdLength)) {
        // Near the end of the text, substr yields a shorter id.
        AddOnce(ids, std::string(text.substr(at + 1, kIdLength)));
    }
    // Rendered pages carry the id inside longer attributes ("...&vid=wxv_1" style="..."): the
    // value stops at the first character no id holds, so that one video is one id.
    constexpr std::string_view kVid = "&vid=";
    constexpr std::string_view kIdEnds = "&\"' \t\r\n<>#";
    for (auto at = text.find(kVid); at != std::string_view::npos;) {
        const std::size_t from = at + kVid.size();
        // A value that opens with a quote ends the whole scan, so later "&vid=" values are not
        // read.
        if (from < text.size() && text[from] == '"') {
            break;
        }
        const auto end = text.find_first_of(kIdEnds, from);
        if (end == std::string_view::npos) {
            break;  // a value that never ends names no video
        }
        // An empty value, as in "&vid=&x", adds no id.
        if (end > from) {
            AddOnce(ids, std::string(text.substr(from, end - from)));
        }
        at = text.find(kVid, end);
    }
    return ids;
}

}  // namespace tovrin
