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

// One entry per downloadable file of video `vid`. Shows "解析失败！" when the info service cannot
// be reached or its answer does not have the shape of a video's; fails without a word when the
// answer lacks fl.fi, saying why when a key cannot be fetched.
Result<std::vector<QueueEntry>> ResolveTencentVideo(const MediaContext& context,
                                                    std::string_view vid);

// Queues the video of a Tencent video page (its id is the page's "&vid=" value); each distinct
// entry once, in order. Whether the page holds a video id; fails as ResolveTencentVideo.
Result<bool> QueueTencentVideoPage(const MediaContext& context, std::string_view pageHtml);

// The first "&vid=" value of the page, or empty text.
std::string FirstVidParam(std::string_view pageHtml);

// The id of the last Tencent video page address in the text; empty when there is none.
std::string FindTencentPageVid(std::string_view text);

// HEAD for the address: the size in KiB when the server reports at least 1 KiB.
std::optional<std::int64_t> ProbeSizeKb(const HttpClient& http, std::string_view url);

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
