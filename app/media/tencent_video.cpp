#include "tencent_video.h"

#include <nlohmann/json.hpp>

#include <climits>

namespace tovrin {

namespace {

using Json = nlohmann::json;

// Fixed values the info service expects from its own player.
constexpr char kInfoToken[] = "v1%2BQ7xr8eWmN3kTz0A";  // 20 characters, percent-encoded
constexpr char kDeviceId[] = "5f1e0c9a7b3d48e2a6c41f07d9b2e385";

// Numbers are read as their decimal text, as the services mix both.
std::string JsonText(const Json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number()) {
        return value.dump();
    }
    return {};
}

const Json& Member(const Json& object, const char* name, const char* path) {
    if (!object.is_object() || !object.contains(name)) {
        throw MediaError(std::string("腾讯视频信息不完整：缺少 ") + path);
    }
    return object.at(name);
}

const Json& LastElement(const Json& array, const char* path) {
    if (!array.is_array() || array.empty()) {
        throw MediaError(std::string("腾讯视频信息不完整：") + path + " 为空");
    }
    return array.back();
}

}  // namespace

std::string UnwrapTencentAnswer(std::string_view answer) {
    std::string text = ReplaceMany(answer, {"QZOutputJson="}, {""}, true);
    if (!text.empty() && text.back() == ';') {
        text.pop_back();
    }
    return text;
}

std::string KeyIdFileName(std::string_view keyId, std::string_view vid,
                          std::string_view wholeFileName) {
    const StringList fields = SplitIntoList(keyId, ".");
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

bool ProbeSizeKb(std::string_view url, std::int64_t& kilobytes) {
    const HttpResponse head = HttpClient().Head(url);
    if (!head.Succeeded()) {
        return false;
    }
    // A length that does not fit a signed 32-bit number counts as none.
    const std::int64_t length = head.contentLength.value_or(0);
    const std::int64_t n = length > INT32_MAX ? 0 : length;
    kilobytes = n / 1024;
    return kilobytes > 0;
}

bool jiexi_nwxv(const MediaContext& context, std::string_view vid, StringList& entries) {
    const std::string v(vid);
    const std::string infoUrl =
        context.endpoints.tencentVideo +
        "/getinfo?otype=json&platform=11&defnpayver=1&_qv_rmt2=" + kInfoToken +
        "&guid=" + kDeviceId + "&platform=10201&sdtfrom=v1010&defn=fhd&vid=" + v;
    const HttpResponse info = context.http.Get(infoUrl);
    if (!info.Succeeded()) {
        context.reportParseFailure();
        return false;
    }
    const std::string answer = Utf8TextToAnsi(UnwrapTencentAnswer(info.body));
    const Json root = Json::parse(answer, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        return false;
    }
    if (!root.contains("fl") || !root["fl"].is_object() || !root["fl"].contains("fi")) {
        throw SilentAbort();
    }
    const Json& video = LastElement(Member(Member(root, "vl", "vl"), "vi", "vl.vi"), "vl.vi");
    const std::string wholeFileName = JsonText(video.value("fn", Json()));
    const Json& hosts = Member(Member(video, "ul", "vl.vi.ul"), "ui", "vl.vi.ul.ui");
    const Json& clips = Member(video, "cl", "vl.vi.cl");
    if (!hosts.is_array() || hosts.empty()) {
        return !entries.empty();  // no base address: nothing to fetch
    }
    const std::string base = JsonText(hosts.back().value("url", Json()));

    StringList keyIds;
    if (answer.find("\"ci\":") != std::string::npos) {
        for (const Json& clip : Member(clips, "ci", "vl.vi.cl.ci")) {
            keyIds.push_back(JsonText(clip.value("keyid", Json())));
        }
    } else {
        keyIds.push_back(JsonText(Member(clips, "keyid", "vl.vi.cl.keyid")));
    }

    std::string key;
    for (const std::string& keyId : keyIds) {
        const StringList fields = SplitIntoList(keyId, ".");
        if (fields.size() < 2) {
            continue;  // no format number: not a file we can ask a key for
        }
        const std::string name = KeyIdFileName(keyId, v, wholeFileName);
        const std::string keyUrl =
            context.endpoints.tencentVideo +
            "/getkey?otype=json&vt=150&charge=0&platform=11&filename=" + name +
            "&format=" + fields[1] + "&vid=" + v;
        const HttpResponse keyAnswer = context.http.Get(keyUrl);
        if (!keyAnswer.Succeeded()) {
            throw MediaError(
                "获取视频密钥失败：" +
                (keyAnswer.ok ? "HTTP " + std::to_string(keyAnswer.status) : keyAnswer.error));
        }
        // An answer that is not JSON leaves the previous file's key in use.
        const Json keyJson = Json::parse(UnwrapTencentAnswer(keyAnswer.body), nullptr, false);
        if (!keyJson.is_discarded() && keyJson.is_object()) {
            key = JsonText(keyJson.value("key", Json()));
        }
        const std::string address = base + name + "?vkey=" + key;
        std::int64_t kilobytes = 0;
        if (ProbeSizeKb(address, kilobytes)) {
            entries.push_back(address + "|" + name);
        }
    }
    return !entries.empty();
}

std::string FirstVidParam(std::string_view pageHtml) {
    StringList pieces;
    if (!ExtractBetween(pageHtml, "&vid=", "&", pieces)) {
        return {};
    }
    const std::string& piece = pieces.front();
    return piece.substr(5, piece.size() - 6);
}

void FindTencentPageVid(std::string_view text, std::string& vid) {
    const std::string prefix = std::string("http://") + kTencentVideoPageHost + "/x/page/";
    if (text.find(prefix) == std::string_view::npos) {
        return;
    }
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
}

bool downTxvideo(const MediaContext& context, std::string_view pageHtml, StringList& memo2) {
    const std::string vid = FirstVidParam(pageHtml);
    if (vid.empty()) {
        return false;
    }
    memo2.clear();
    StringList found;
    if (jiexi_nwxv(context, vid, found)) {
        for (const std::string& entry : found) {
            if (!entry.empty() && std::find(memo2.begin(), memo2.end(), entry) == memo2.end()) {
                memo2.push_back(entry);
            }
        }
        for (const std::string& entry : memo2) {
            context.queue(entry);
        }
    }
    return true;
}

}  // namespace tovrin
