/*
 * Tests for the Tencent, WeChat video, voice and song resolvers. Some tests call the pure helpers
 * that derive file names and ids from text. Others run the resolvers against a
 * WeChatFixtureServer, where each test sets the answers, status codes and file sizes. The
 * MediaTest fixture points every endpoint at the server's origin and hands each resolver a
 * MediaContext whose callbacks count parse failures and record every queued entry as a
 * "url|fileName" line. Tests then compare those lines, and the request targets the server logged
 * in order, against what they expect.
 */
#include <gtest/gtest.h>

#include "media/tencent_video.h"
#include "media/voices_and_songs.h"
#include "media/wechat_video.h"
#include "support/wechat_fixture_server.h"

namespace tovrin {
namespace {

using test::WeChatFixtureServer;

// The media resolvers against the local stand-in, with what they show and queue recorded.
class MediaTest : public ::testing::Test {
  protected:
    MediaTest() {
        // Every endpoint shares one origin, so the server tells the requests apart only by path,
        // such as /getinfo, /getkey, /mp/videoplayer or /voice/getvoice.
        endpoints_.wechatHttp = endpoints_.wechatHttps = endpoints_.voice =
            endpoints_.tencentVideo = server_.Origin();
    }

    // Each call builds a new context, but both callbacks capture this, so parseFailures_ and
    // queued_ keep adding up across every resolver call in one test until a test resets them.
    MediaContext Context() {
        return {http_, endpoints_, [this] { ++parseFailures_; },
                [this](const QueueEntry& entry) { queued_.push_back(Line(entry)); }};
    }

    // For example, url ".../c/v.mp4?vkey=K" and file name "v.mp4" give ".../c/v.mp4?vkey=K|v.mp4",
    // the form every expected string in these tests uses.
    static std::string Line(const QueueEntry& entry) { return entry.url + "|" + entry.fileName; }
    static StringList Lines(const std::vector<QueueEntry>& entries) {
        StringList lines;
        for (const auto& entry : entries) {
            lines.push_back(Line(entry));
        }
        return lines;
    }

    // server_ is declared before the other members, so it is built before the constructor body
    // reads server_.Origin().
    WeChatFixtureServer server_;
    HttpClient http_;
    Endpoints endpoints_;
    int parseFailures_ = 0;
    StringList queued_;
};

// From the cases, a key id "abc.10201.3" under vid "abc" names "abc.p201.3.mp4". The middle field
// 10201 becomes p201 while 321002 stays as it is, an upper-case key id is lower-cased, and a
// two-part id such as "abc.2" takes the whole-file name passed in.
TEST(TencentVideo, NamesFilesAfterKeyIds) {
    struct Case {
        const char* keyId;
        const char* expected;
    };
    for (const auto& c :
         {Case{"abc.10201.3", "abc.p201.3.mp4"}, Case{"abc.321002.1", "abc.321002.1.mp4"},
          Case{"ABC.10201.1", "abc.p201.1.mp4"}, Case{"abc.2", "whole.mp4"},
          Case{"abc.10203.mp4", "abc.p203.mp4"}}) {
        EXPECT_EQ(KeyIdFileName(c.keyId, "abc", "whole.mp4"), c.expected) << c.keyId;
    }
    // The QZOutputJson= prefix is dropped in either letter case, along with a trailing semicolon
    // when there is one.
    EXPECT_EQ(UnwrapTencentAnswer("QZOutputJson={\"a\":1};"), "{\"a\":1}");
    EXPECT_EQ(UnwrapTencentAnswer("qzoutputjson={\"a\":1}"), "{\"a\":1}");
}

TEST(TencentVideo, FindsIdsInPageText) {
    // The vid is the page name between /x/page/ and ".html", and the last such address in the text
    // is the one taken. FirstVidParam takes a value only when another "&" follows it, so
    // "a&vid=x1" yields nothing, and the first complete parameter wins over later ones.
    EXPECT_EQ(FindTencentPageVid("no video here"), "");
    EXPECT_EQ(
        FindTencentPageVid(
            R"(<a href="see:http://v.qq.com/x/page/abc.html">x</a> 'http://v.qq.com/x/page/def.html')"),
        "def");  // the last address wins
    EXPECT_EQ(FindTencentPageVid("<a href=http://v.qq.com/x/page/abc.html?x=1>"), "abc");

    EXPECT_EQ(FirstVidParam("a&vid=x1&b"), "x1");
    EXPECT_EQ(FirstVidParam("a&vid=x1"), "");
    EXPECT_EQ(FirstVidParam("a&vid=x1&b&vid=x2&"), "x1");
}

TEST(WeChatVideo, CollectsIdsOncePageTextOrder) {
    // Quoted wxv_ ids come first, in page order, and the upper-case copy adds nothing. Then come
    // the &vid= values, where t1 is new but the repeated wxv_ id is not listed again.
    EXPECT_EQ(CollectVideoIds("x&vid=t1&y 'wxv_1234567890123456789' "
                              "'WXV_1234567890123456789' 'wxv_9999999999999999999' "
                              "&vid=wxv_1234567890123456789&"),
              (StringList{"wxv_1234567890123456789", "wxv_9999999999999999999", "t1"}));

    EXPECT_TRUE(CollectVideoIds(R"(&vid="x" &vid=later&)").empty())
        << "\"&vid=\" with a quote ends the second pass";

    // A rendered page repeats its player with the id inside longer attributes: one id.
    EXPECT_EQ(CollectVideoIds(
                  R"(<a data-src="x?t=1&vid=wxv_27" style="a" n="&"><b data-src="x?&vid=wxv_27">)"
                  R"(<c href="y&vid=t2#top">&vid=t3'&)"),
              (StringList{"wxv_27", "t2", "t3"}));
}

// Request 0 is the getinfo call, which carries both platform fields. Request 1 asks /getkey for
// the chosen file, and its format=11303 is the middle field of key id x0017riia2j.11303.1.
TEST_F(MediaTest, ResolvesTencentVideoFiles) {
    // Segmented answer: the ci marker makes every cl.ci key id a file.
    server_.SetAnswer("/getinfo",
                      WeChatFixtureServer::Fixture(
                          "tencent_video/getinfo_x0017riia2j_2017-02-06_RECONSTRUCTED.txt"));
    server_.SetAnswer("/getkey", R"(QZOutputJson={"key":"K1"};)");
    const auto resolved = ResolveTencentVideo(Context(), "x0017riia2j");
    ASSERT_TRUE(resolved.Ok());
    const std::vector<QueueEntry>& entries = *resolved;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Line(entries[0]),
              server_.Origin() + "/txv/x0017riia2j.11303.1.mp4?vkey=K1|x0017riia2j.11303.1.mp4");
    const auto requests = server_.Requests();
    EXPECT_NE(requests[0].target.find("platform=11&defnpayver=1"), std::string::npos);
    EXPECT_NE(requests[0].target.find("&platform=10201&sdtfrom=v1010&defn=fhd&vid=x0017riia2j"),
              std::string::npos);
    EXPECT_NE(requests[1].target.find("/getkey?otype=json&vt=150&charge=0&platform=11&filename="
                                      "x0017riia2j.11303.1.mp4&format=11303&vid=x0017riia2j"),
              std::string::npos);
}

TEST_F(MediaTest, TencentAnswersDecideWhatIsQueued) {
    // Every answer shares three ul.ui addresses, and each expected line uses /c/, the last one. In
    // the first case the vi entry "old" comes before this one, so the last vi is the one used.
    const std::string vi =
        R"({"fn":"v.mp4","ul":{"ui":[{"url":"{ORIGIN}/a/"},{"url":"{ORIGIN}/b/"},{"url":"{ORIGIN}/c/"}]},)";
    struct Case {
        const char* name;
        std::string info;
        std::string key;
        std::size_t size;
        StringList expected;
    };
    const std::vector<Case> cases = {
        {"last vi, last ui, key reused after a non-JSON answer",
         R"(QZOutputJson={"fl":{"fi":[]},"vl":{"vi":[{"fn":"old"},)" + vi +
             R"("cl":{"ci":[{"keyid":"v.10201.1"},{"keyid":"v.10201.2"}]}}]}})",
         R"({"key":"K"})",
         1024,
         {"{ORIGIN}/c/v.p201.1.mp4?vkey=K|v.p201.1.mp4",
          "{ORIGIN}/c/v.p201.2.mp4?vkey=K|v.p201.2.mp4"}},
        {"one key id without the ci marker",
         R"({"fl":{"fi":[]},"vl":{"vi":[)" + vi + R"("cl":{"keyid":"v.2"}}]}})",
         R"({"key":"K"})",
         1024,
         {"{ORIGIN}/c/v.mp4?vkey=K|v.mp4"}},
        {"too small",
         R"({"fl":{"fi":[]},"vl":{"vi":[)" + vi + R"("cl":{"keyid":"v.2"}}]}})",
         R"({"key":"K"})",
         1023,
         {}},
        {"not JSON", "QZOutputJson=<html>;", "", 1024, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.SetAnswer("/getinfo", c.info);
        server_.SetAnswer("/getkey", c.key);
        // Every file the answers could name gets the case's size, so the size check alone decides
        // between queuing and skipping.
        for (const char* file : {"/c/v.p201.1.mp4", "/c/v.p201.2.mp4", "/c/v.mp4"}) {
            server_.SetFileSize(file, c.size);
        }
        const auto entries = ResolveTencentVideo(Context(), "v");
        ASSERT_TRUE(entries.Ok());
        StringList expected;
        for (std::string entry : c.expected) {
            // The origin is only known once the server runs, so each expected line swaps in its
            // single {ORIGIN} placeholder at this point.
            entry.replace(entry.find("{ORIGIN}"), 8, server_.Origin());
            expected.push_back(entry);
        }
        EXPECT_EQ(Lines(*entries), expected);
    }
    // A key answer that is not JSON on the first file: an empty key.
    server_.SetAnswer("/getinfo",
                      R"({"fl":{"fi":[]},"vl":{"vi":[)" + vi + R"("cl":{"keyid":"v.2"}}]}})");
    server_.SetAnswer("/getkey", "oops");
    // The resolver still queues the file, with an empty vkey value.
    EXPECT_EQ(Lines(*ResolveTencentVideo(Context(), "v")),
              StringList{server_.Origin() + "/c/v.mp4?vkey=|v.mp4"});
}

TEST_F(MediaTest, TencentFailuresAbortOrReport) {
    // A getinfo answer with status 503 gives an Ok, empty list and exactly one parse-failure
    // report.
    server_.SetAnswer("/getinfo", "down", 503);
    EXPECT_TRUE(ResolveTencentVideo(Context(), "v")->empty());
    EXPECT_EQ(parseFailures_, 1);

    server_.SetAnswer("/getinfo", R"({"vl":{"vi":[]}})");
    const auto silent = ResolveTencentVideo(Context(), "v");
    ASSERT_FALSE(silent.Ok()) << "no fl.fi: the article is abandoned";
    EXPECT_EQ(silent.Error(), "") << "without a word";

    // Answers without the shape of a video's are the resolver's own failure, in its own words.
    const std::string ok =
        R"({"fn":"v.mp4","ul":{"ui":[{"url":"{ORIGIN}/c/"}]},"cl":{"keyid":"v.2"}})";
    for (const std::string& vi :
         {std::string("[]"), std::string("{}"), "[" + ok + "," + R"({"fn":{"a":1}})" + "]",
          std::string(R"([{"fn":"v","ul":{"ui":"x"},"cl":{}}])"),
          std::string(R"([{"fn":"v","ul":{"ui":[{"url":5}]},"cl":{"keyid":[]}}])"),
          std::string(R"([{"fn":"v","ul":{"ui":[{"url":"u"}]},"cl":{"ci":7}}])")}) {
        SCOPED_TRACE(vi);
        // Reset so each malformed vi is checked for reporting exactly one failure of its own.
        parseFailures_ = 0;
        server_.SetAnswer("/getinfo", R"({"fl":{"fi":[]},"vl":{"vi":)" + vi + "}}");
        EXPECT_TRUE(ResolveTencentVideo(Context(), "v")->empty());
        EXPECT_EQ(parseFailures_, 1);
    }

    server_.SetAnswer("/getinfo", R"({"fl":{"fi":[]},"vl":{"vi":[)" + ok + "]}}");
    server_.SetAnswer("/getkey", "gone", 404);
    const auto failed = ResolveTencentVideo(Context(), "v");
    ASSERT_FALSE(failed.Ok()) << "a failing key request ends the article";
    // A getkey answer with status 404 fails the whole call, and the error text names the status
    // code.
    EXPECT_EQ(failed.Error(), "获取视频密钥失败：服务器返回错误 404");
}

TEST_F(MediaTest, WeChatVideoKeepsTheLargestPlayAddress) {
    server_.SetAnswer(
        "/mp/videoplayer",
        R"({"url_info":[{"url":"{ORIGIN}/w/a.mp4?s=1"},{"url":"{ORIGIN}/w/b.mp4?s=2"},)"
        R"({"url":"{ORIGIN}/w/c.mp4?s=3"},{"url":"{ORIGIN}/s/missing.mp4?s=4"}]})");
    server_.SetFileSize("/w/a.mp4", 5000);
    server_.SetFileSize("/w/b.mp4", 12000);
    server_.SetFileSize("/w/c.mp4", 12000);
    // a.mp4 is smaller, and b and c tie at 12000 bytes, so on a tie the later address is kept. The
    // file name is the last path segment without its query, "c.mp4", and /s/missing.mp4 has no
    // size set on the server.
    EXPECT_EQ(Line(*ResolveWeChatVideo(Context(), "wxv_1")),
              server_.Origin() + "/w/c.mp4?s=3|c.mp4");
    EXPECT_NE(server_.Requests()[0].target.find(
                  "/mp/videoplayer?action=get_mp_video_play_url&preview=0&x5=0&f=json&vid=wxv_1"),
              std::string::npos);

    server_.SetAnswer("/mp/videoplayer", "down", 500);
    // A 500 status reports one parse failure. A JSON answer without url_info also yields nullopt
    // but reports nothing, so the count stays at 1.
    EXPECT_EQ(ResolveWeChatVideo(Context(), "wxv_1"), std::nullopt);
    EXPECT_EQ(parseFailures_, 1);
    server_.SetAnswer("/mp/videoplayer", R"({"base_resp":{}})");
    EXPECT_EQ(ResolveWeChatVideo(Context(), "wxv_1"), std::nullopt);
    EXPECT_EQ(parseFailures_, 1);
}

TEST_F(MediaTest, VoiceBlocksNeedANameAndAFileId) {
    const std::string page =
        R"(<section><mpvoice class="a" name="My note" voice_encode_fileid="ID1"></mpvoice></section>)"
        R"(<section><mpvoice class="b" voice_encode_fileid="ID2"></mpvoice></section>)"
        R"(<section><mpvoice class="c" name="a.b/c" voice_encode_fileid="ID3"</section>)";
    // The block without a name (ID2) is skipped. "My note" queues as My.mp3 and "a.b/c" as
    // abc.mp3, and the third block, whose tag is never closed, still counts.
    EXPECT_TRUE(QueueVoiceClips(Context(), page));
    EXPECT_EQ(queued_, (StringList{server_.Origin() + "/voice/getvoice?mediaid=ID1|My.mp3",
                                   server_.Origin() + "/voice/getvoice?mediaid=ID3|abc.mp3"}));
    // False when nothing is queued: this block has a name but no file id.
    EXPECT_FALSE(QueueVoiceClips(Context(), "<mpvoice name=x>"));
}

TEST_F(MediaTest, SongsInheritAttributesAndAskTheirService) {
    server_.SetAnswer("/mp/qqmusic", R"(x"song_play_url\":\"http:\/\/q\/s.m4a?a=1\u0026b=2\",)");
    server_.SetAnswer("/mp/getkugousong", R"({"data":[{"url":"http:\/\/k\/s.mp3"}]})");
    const std::string page =
        R"(<qqmusic audiourl="x" musictype="1" otherid="Q1" music_name="Song" singer="Band" jumpurlkey="">)"
        R"(<qqmusic audiourl="y" musictype="2" otherid="K1" albumid="A1" music_name="Other" jumpurlkey="">)"
        R"(<qqmusic audiourl="z" musictype="3" jumpurlkey="">)";
    // musictype 1 asks /mp/qqmusic and type 2 asks /mp/getkugousong. The second tag has no singer,
    // yet its file is "OtherBand", taking the singer of the tag before it. The file name is
    // music_name, then singer, then the extension of the play address.
    EXPECT_TRUE(QueueSongs(Context(), page).Ok());
    EXPECT_EQ(queued_,
              (StringList{"http://q/s.m4a?a=1&b=2|SongBand.m4a", "http://k/s.mp3|OtherBand.mp3"}));
    EXPECT_EQ(server_.Requests().size(), 2u);  // type 3 asks nothing

    server_.SetAnswer("/mp/qqmusic", "busy", 503);
    // One song service failing (503 here) makes the whole call fail.
    EXPECT_FALSE(QueueSongs(Context(), page).Ok());
}

TEST_F(MediaTest, ReadsTheSongOfARealPage) {
    server_.SetAnswer("/mp/qqmusic", R"(x"song_play_url\":\"http:\/\/q\/s.m4a\",)");
    // The page's HTML entities are decoded first, so its attributes read as they would in a
    // rendered page.
    const std::string page = ReplaceMany(
        WeChatFixtureServer::Fixture("pages/sogou_2018-04-07_qqmusic_raw.html"),
        {"&amp;", "&lt;", "&gt;", "&nbsp;", "&quot;"}, {"&", "<", ">", " ", "\""}, true);
    EXPECT_TRUE(QueueSongs(Context(), page).Ok());
    // The single request carries the song_mid taken from the page.
    EXPECT_EQ(queued_, StringList{"http://q/s.m4a|你那么爱她李圣杰;林隆璇.m4a"});
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_NE(server_.Requests()[0].target.find(
                  "/mp/qqmusic?action=get_song_info&song_mid=00123y8J06cU1c&wxtoken="),
              std::string::npos);
}

}  // namespace
}  // namespace tovrin
