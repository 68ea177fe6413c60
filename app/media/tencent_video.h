#pragma once

// Tencent videos: from a video id, through the video info and key services, to the queue entries
// of the video's files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_helpers.h"
#include "media/media_context.h"

namespace tovrin {

// Appends one entry per downloadable file of video `vid` to `entries`; true when the list then
// holds an entry. Shows "解析失败！" when the info service cannot be reached or its answer does
// not have the shape of a video's; throws SilentAbort when the answer lacks fl.fi, MediaError
// when a key cannot be fetched.
bool ResolveTencentVideo(const MediaContext& context, std::string_view vid,
                         std::vector<QueueEntry>& entries);

// Queues the video of a Tencent video page (its id is the page's "&vid=" value); each distinct
// entry once, in order. False when the page holds no video id.
bool QueueTencentVideoPage(const MediaContext& context, std::string_view pageHtml);

// The first "&vid=" value of the page, or empty text.
std::string FirstVidParam(std::string_view pageHtml);

// Sets `vid` to the id of the last Tencent video page address in the text; leaves it otherwise.
void FindTencentPageVid(std::string_view text, std::string& vid);

// HEAD for the address: true when the server reports at least 1 KiB, with the size in KiB in
// `kilobytes` (left as it was when the request fails).
bool ProbeSizeKb(const HttpClient& http, std::string_view url, std::int64_t& kilobytes);

// The file name a key id stands for: "<vid>.10…" becomes "<vid>.p…" and ".mp4" is added when
// missing; format 2 is the whole-file format, whose name the info answer gives.
std::string KeyIdFileName(std::string_view keyId, std::string_view vid,
                          std::string_view wholeFileName);

// What the video info service says about a video: the whole file's name, the base address of
// every file (none when the answer lists no host) and the key id of each file.
struct TencentVideoInfo {
    std::string wholeFileName;
    std::optional<std::string> base;
    StringList keyIds;
};
struct TencentInfoAnswer {
    enum Kind {
        NotJson,    // nothing to read: nothing is queued, nothing said
        NoFormats,  // no fl.fi: the article is abandoned without a word
        BadShape,   // members missing or of the wrong type: "解析失败！"
        Video,
    } kind = NotJson;
    TencentVideoInfo video;
};
TencentInfoAnswer ReadTencentInfo(std::string_view body);

// The "key" of a key answer; none when the answer is not JSON or its key is no text.
std::optional<std::string> ReadTencentKey(std::string_view body);

// The answer without its "QZOutputJson=" wrapper and trailing ";".
std::string UnwrapTencentAnswer(std::string_view answer);

}  // namespace tovrin
