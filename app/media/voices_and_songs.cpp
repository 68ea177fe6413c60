/*
 * Finds the voice clips and embedded songs of a WeChat article page and queues a download entry
 * for each. Voice clips are read straight from the page's mpvoice blocks and point at the voice
 * endpoint. Songs are read from the text between "audiourl=" and "jumpurlkey=", and each needs a
 * request to the article host, whose answer ReadSongPlayAddress reads by music type. Fetch turns a
 * cancelled request into a thrown Cancelled and any other failed request into a Status, which ends
 * QueueSongs at once; songs queued before that stay queued.
 */
#include "voices_and_songs.h"

#include <string>

#include "common/text_helpers.h"
#include "core/request_failure.h"

namespace tovrin {

namespace {

// Fixed values the WeChat article host expects of its own pages.
constexpr char kQqMusicToken[] = "713";
constexpr char kKugouToken[] = "408";
constexpr char kAccountId[] = "MzA5NzQxMzU2MA==";  // 16 characters of Base64

// Drops every double quote, wherever it stands, so a token like name="clip" reads as name=clip.
std::string WithoutQuotes(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c != '"') {
            result.push_back(c);
        }
    }
    return result;
}

// The text after the first '=' only: "a=b=c" gives "b=c", and a token without '=' comes back
// whole.
std::string AfterFirstEquals(std::string_view token) {
    const auto eq = token.find('=');
    return std::string(eq == std::string_view::npos ? token : token.substr(eq + 1));
}

// The play address between the markers, or empty text. Several addresses stay joined, one per
// line, as the answer gave them.
std::string PlayAddress(std::string_view answer, std::string_view start, std::string_view end) {
    const StringList pieces = ExtractBetween(answer, start, end);
    if (pieces.empty()) {
        return {};
    }
    // Each piece gets a trailing newline, so even a single address reaches CleanJsonUrl ending in
    // one.
    std::string joined;
    for (const auto& piece : pieces) {
        joined += piece + "\n";
    }
    return CleanJsonUrl(joined, start, end);
}

// A cancelled request is thrown rather than returned, so it unwinds past QueueSongs; any other
// failure becomes a message that begins with "获取歌曲地址失败：".
Result<std::string> Fetch(const MediaContext& context, const std::string& url) {
    HttpResponse answer = ServiceGet(context, url);
    if (answer.failure == HttpFailure::Cancelled) {
        throw Cancelled();
    }
    if (!answer.Succeeded()) {
        return Status::Failed("获取歌曲地址失败：" + DescribeRequestFailure(answer));
    }
    return std::move(answer.body);
}

}  // namespace

// The type 1 markers hold backslash-escaped quotes, so they match text like song_play_url\":\"…\",
// in the answer. Every type other than 1 uses the Kugou markers.
std::string ReadSongPlayAddress(std::string_view answer, int type) {
    return type == 1 ? PlayAddress(answer, "song_play_url\\\":\\\"", "\\\",")
                     : PlayAddress(answer, "\"url\":\"", "\"}]");
}

bool QueueVoiceClips(const MediaContext& context, std::string_view pageHtml) {
    // Returns true whenever a block exists, even if none of them yields an entry.
    const StringList blocks = ExtractBetween(pageHtml, "<section><mpvoice class", "</section>");
    if (blocks.empty()) {
        return false;
    }
    for (const std::string& block : blocks) {
        std::string name;
        std::string fileId;
        for (const std::string& raw : SplitByDelimiter(block, " ")) {
            // The tag's end is no part of the last attribute's value.
            std::string token = WithoutQuotes(raw);
            // For example, name=clip></mpvoice is cut to name=clip.
            token = token.substr(0, token.find_first_of("<>"));
            // The file id is matched anywhere in the token, but the name only at its start. A
            // later matching token overwrites an earlier one.
            if (token.find("voice_encode_fileid=") != std::string::npos) {
                fileId = AfterFirstEquals(token);
            }
            if (token.starts_with("name=")) {
                name = SafeFileName(AfterFirstEquals(token));
            }
        }
        // A clip that lacks a name or a file id is skipped without a word.
        if (!name.empty() && !fileId.empty()) {
            context.queue(
                MakeQueueEntry(context.endpoints.voice + "/voice/getvoice?mediaid=" + fileId,
                               name + ".mp3", fileId));
        }
    }
    return true;
}

Status QueueSongs(const MediaContext& context, std::string_view pageHtml) {
    // A page without song blocks succeeds with nothing queued.
    const StringList blocks = ExtractBetween(pageHtml, "audiourl=", "jumpurlkey=");
    if (blocks.empty()) {
        return {};
    }
    // A block that lacks an attribute keeps the value of the latest block that had it.
    std::string type;
    std::string otherId;
    std::string albumId;
    std::string songName;
    std::string singer;
    for (const std::string& block : blocks) {
        for (const std::string& token : SplitBlanks(WithoutQuotes(block))) {
            // These three keys are matched anywhere in a token, so any token containing "albumid"
            // also sets albumId.
            if (token.find("musictype") != std::string::npos) {
                type = AfterFirstEquals(token);
            }
            if (token.find("otherid") != std::string::npos) {
                otherId = AfterFirstEquals(token);
            }
            if (token.find("albumid") != std::string::npos) {
                albumId = AfterFirstEquals(token);
            }
            if (token.starts_with("music_name")) {
                songName = SafeFileName(AfterFirstEquals(token));
            }
            if (token.starts_with("singer")) {
                singer = SafeFileName(AfterFirstEquals(token));
            }
        }
        // Blocks of any other type queue nothing. The file name joins song and singer with no
        // separator: "Song" and "Singer" give "SongSinger.m4a".
        if (type == "1") {
            const Result<std::string> answer =
                Fetch(context, context.endpoints.wechatHttps +
                                   "/mp/qqmusic?action=get_song_info&song_mid=" + otherId +
                                   "&wxtoken=" + kQqMusicToken + "&f=xml");
            if (!answer.Ok()) {
                // The first failed request returns its status; later blocks are not read.
                return answer.GetStatus();
            }
            const std::string address = ReadSongPlayAddress(*answer, 1);
            if (!address.empty()) {
                context.queue(MakeQueueEntry(address, songName + singer + ".m4a", otherId));
            }
        } else if (type == "2") {
            // The song goes as a one-element JSON array, e.g. [{"akey":"abc","albumid":"9"}].
            const std::string params =
                "[{\"akey\":\"" + otherId + "\",\"albumid\":\"" + albumId + "\"}]";
            const Result<std::string> answer =
                Fetch(context, context.endpoints.wechatHttps + "/mp/getkugousong?params=" + params +
                                   "&uin=&key=&pass_ticket=&wxtoken=" + kKugouToken +
                                   "&devicetype=&clientversion=&__biz=" + kAccountId +
                                   "&appmsg_token=&x5=0&f=json");
            if (!answer.Ok()) {
                return answer.GetStatus();
            }
            const std::string address = ReadSongPlayAddress(*answer, 2);
            if (!address.empty()) {
                context.queue(MakeQueueEntry(address, songName + singer + ".mp3", otherId));
            }
        }
    }
    return {};
}

}  // namespace tovrin
