/*
 * Resolves a Tencent video id to download entries in two steps. A getinfo request gives the file
 * name, a base address and one key id per clip. Then one getkey request per key id gives a key
 * that is appended to that clip's address. Answers arrive as `QZOutputJson=…;`, so
 * UnwrapTencentAnswer strips that before parsing. ReadTencentInfo sorts the info answer into kinds
 * that decide whether resolving goes on, stops silently or reports a parse failure.
 * QueueTencentVideoPage hands each distinct entry to the queue.
 */
#include "tencent_video.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <optional>

#include "core/request_failure.h"

namespace tovrin {

namespace {

using Json = nlohmann::json;

// Fixed values the info service expects from its own player.
constexpr char kInfoToken[] = "v1%2BQ7xr8eWmN3kTz0A";  // 20 characters, percent-encoded
constexpr char kDeviceId[] = "5f1e0c9a7b3d48e2a6c41f07d9b2e385";

// An answer without the shape of a video's.
struct BadShape {};

// Numbers are read as their decimal text, as the services mix both; anything else is no text.
std::string Text(const Json& object, const char* name) {
    // A missing member gives empty text, and a number gives its JSON text, e.g. 10 gives "10". A
    // boolean, array, object or null throws BadShape.
    if (!object.is_object()) {
        throw BadShape();
    }
    const auto it = object.find(name);
    if (it == object.end()) {
        return {};
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    if (it->is_number()) {
        return it->dump();
    }
    throw BadShape();
}

// Unlike Text, the member must be present.
const Json& Member(const Json& object, const char* name) {
    if (!object.is_object() || !object.contains(name)) {
        throw BadShape();
    }
    return object.at(name);
}

const Json& Array(const Json& value) {
    if (!value.is_array()) {
        throw BadShape();
    }
    return value;
}

TencentVideoInfo ReadVideoInfo(const Json& root, const std::string& answer) {
    // Only the last entry of vl.vi, and the last host of its ul.ui, are used.
    const Json& videos = Array(Member(Member(root, "vl"), "vi"));
    if (videos.empty()) {
        throw BadShape();
    }
    const Json& video = videos.back();
    TencentVideoInfo info;
    info.wholeFileName = Text(video, "fn");
    const Json& hosts = Array(Member(Member(video, "ul"), "ui"));
    if (!hosts.empty()) {
        info.base = Text(hosts.back(), "url");
    }
    const Json& clips = Member(video, "cl");
    // Whether clips come as an array is judged from the raw text. Any "ci": anywhere in the answer
    // selects the array path, where a missing cl.ci throws BadShape; otherwise cl itself holds one
    // keyid.
    if (answer.find("\"ci\":") != std::string::npos) {
        for (const Json& clip : Array(Member(clips, "ci"))) {
            info.keyIds.push_back(Text(clip, "keyid"));
        }
    } else {
        info.keyIds.push_back(Text(clips, "keyid"));
    }
    return info;
}

}  // namespace

TencentInfoAnswer ReadTencentInfo(std::string_view body) {
    TencentInfoAnswer result;
    const std::string answer = SanitizeUtf8(UnwrapTencentAnswer(body));
    // Parsing without exceptions: malformed text becomes a discarded value.
    const Json root = Json::parse(answer, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        result.kind = TencentInfoAnswer::NotJson;
    } else if (!root.contains("fl") || !root["fl"].is_object() || !root["fl"].contains("fi")) {
        result.kind = TencentInfoAnswer::NoFormats;
    } else {
        try {
            result.video = ReadVideoInfo(root, answer);
            result.kind = TencentInfoAnswer::Video;
        } catch (const BadShape&) {
            result.kind = TencentInfoAnswer::BadShape;
        }
    }
    return result;
}

std::optional<std::string> ReadTencentKey(std::string_view body) {
    const Json answer = Json::parse(UnwrapTencentAnswer(body), nullptr, false);
    if (!answer.is_object()) {
        return std::nullopt;
    }
    try {
        // A missing key gives empty text rather than none, so it replaces the previous key.
        return Text(answer, "key");
    } catch (const BadShape&) {
        return std::nullopt;
    }
}

std::string UnwrapTencentAnswer(std::string_view answer) {
    // Removes the prefix and one trailing semicolon, e.g. QZOutputJson={…}; becomes {…}.
    std::string text = ReplaceMany(answer, {"QZOutputJson="}, {""}, true);
    if (!text.empty() && text.back() == ';') {
        text.pop_back();
    }
    return text;
}

std::string KeyIdFileName(std::string_view keyId, std::string_view vid,
                          std::string_view wholeFileName) {
    const StringList fields = SplitIntoList(keyId, ".");
    // A second field of 2 names the whole file. Others are renamed, e.g. key id abc.10.1 for vid
    // abc becomes abc.p.1, then abc.p.1.mp4 since it lacks mp4.
    if (fields.size() >= 2 && fields[1] == "2") {
        return std::string(wholeFileName);
    }
    const std::string from = std::string(vid) + ".10";
    const std::string to = std::string(vid) + ".p";
    std::string name = ReplaceMany(keyId, {from}, {to}, true);
    if (name.find("mp4") == std::string::npos) {
        name += ".mp4";
    }
    return name;
}

std::optional<std::int64_t> ProbeSizeKb(const HttpClient& http, std::string_view url) {
    const HttpResponse head = http.Head(url);
    if (!head.Succeeded()) {
        return std::nullopt;
    }
    // A length that does not fit a signed 32-bit number counts as none.
    const std::int64_t length = head.contentLength.value_or(0);
    // Example: 1500 bytes give 1 KB. 900 bytes, a missing length, or one above INT32_MAX give 0,
    // which comes back as none.
    const std::int64_t n = length > INT32_MAX ? 0 : length;
    const std::int64_t kilobytes = n / 1024;
    return kilobytes > 0 ? std::optional<std::int64_t>(kilobytes) : std::nullopt;
}

Result<std::vector<QueueEntry>> ResolveTencentVideo(const MediaContext& context,
                                                    std::string_view vid) {
    std::vector<QueueEntry> entries;
    const std::string v(vid);
    const std::string infoUrl =
        context.endpoints.tencentVideo +
        "/getinfo?otype=json&platform=11&defnpayver=1&_qv_rmt2=" + kInfoToken +
        "&guid=" + kDeviceId + "&platform=10201&sdtfrom=v1010&defn=fhd&vid=" + v;
    const HttpResponse info = ServiceGet(context, infoUrl);
    // A cancelled request ends the whole resolution instead of counting as a failed one.
    if (info.failure == HttpFailure::Cancelled) {
        throw Cancelled();
    }
    if (!info.Succeeded()) {
        context.reportParseFailure();
        return entries;
    }
    const TencentInfoAnswer answer = ReadTencentInfo(info.body);
    // NotJson ends with no entries and no report. BadShape reports the failure, then also ends
    // with none.
    switch (answer.kind) {
        case TencentInfoAnswer::NotJson:
            return entries;
        case TencentInfoAnswer::NoFormats:
            return Status::Failed("");  // the article is abandoned without a word
        case TencentInfoAnswer::BadShape:
            context.reportParseFailure();
            return entries;
        case TencentInfoAnswer::Video:
            break;
    }
    const TencentVideoInfo& video = answer.video;
    // Also reached when vl.vi[].ul.ui was empty.
    if (!video.base) {
        return entries;  // no base address: nothing to fetch
    }

    std::string key;
    for (const std::string& keyId : video.keyIds) {
        const StringList fields = SplitIntoList(keyId, ".");
        if (fields.size() < 2) {
            continue;  // no format number: not a file we can ask a key for
        }
        const std::string name = KeyIdFileName(keyId, v, video.wholeFileName);
        // The format sent is the key id's second field, e.g. 10 for abc.10.1.
        const std::string keyUrl =
            context.endpoints.tencentVideo +
            "/getkey?otype=json&vt=150&charge=0&platform=11&filename=" + name +
            "&format=" + fields[1] + "&vid=" + v;
        const HttpResponse keyAnswer = ServiceGet(context, keyUrl);
        if (keyAnswer.failure == HttpFailure::Cancelled) {
            throw Cancelled();
        }
        if (!keyAnswer.Succeeded()) {
            // Unlike a failed info request, a failed key request ends with a status that says why.
            return Status::Failed("获取视频密钥失败：" + DescribeRequestFailure(keyAnswer));
        }
        // An answer that is not JSON, or whose key is no text, leaves the previous key in use.
        if (auto newKey = ReadTencentKey(keyAnswer.body)) {
            key = std::move(*newKey);
        }
        const std::string address = *video.base + name + "?vkey=" + key;
        // Only addresses whose HEAD reports at least a kilobyte are kept.
        if (ProbeSizeKb(context.http, address)) {
            entries.push_back(MakeQueueEntry(address, name, v));
        }
    }
    return entries;
}

std::string FirstVidParam(std::string_view pageHtml) {
    const StringList pieces = ExtractBetween(pageHtml, "&vid=", "&");
    if (pieces.empty()) {
        return {};
    }
    const std::string& piece = pieces.front();
    // Drops five characters in front and one behind, as many as &vid= and & have.
    return piece.substr(5, piece.size() - 6);
}

std::string FindTencentPageVid(std::string_view text) {
    const std::string prefix = std::string("http://") + kTencentVideoPageHost + "/x/page/";
    std::string vid;
    // Text without the page prefix anywhere has no vid, so the split is skipped.
    if (text.find(prefix) == std::string_view::npos) {
        return vid;
    }
    // Splits on single quotes. For each token holding the prefix before .html, its last path
    // segment is taken, and the last such token in the text wins.
    for (const std::string& token : DelimitedSplit(text, '\'')) {
        const auto p = token.find(prefix);
        const auto q = token.find(".html");
        if (p == std::string::npos || q == std::string::npos || q <= p) {
            continue;
        }
        const std::string id = LastPathSegment(std::string_view(token).substr(p, q - p));
        if (!id.empty()) {
            vid = id;
        }
    }
    return vid;
}

Result<bool> QueueTencentVideoPage(const MediaContext& context, std::string_view pageHtml) {
    const std::string vid = FirstVidParam(pageHtml);
    if (vid.empty()) {
        // False: no vid parameter on the page, so nothing was resolved.
        return false;
    }
    const Result<std::vector<QueueEntry>> found = ResolveTencentVideo(context, vid);
    if (!found.Ok()) {
        return found.GetStatus();
    }
    std::vector<QueueEntry> queued;
    for (const QueueEntry& entry : *found) {
        // The linear search keeps the first of equal entries and their order.
        if (std::find(queued.begin(), queued.end(), entry) == queued.end()) {
            queued.push_back(entry);
            context.queue(entry);
        }
    }
    // True once a vid was found, even when no entry came of it.
    return true;
}

}  // namespace tovrin
