/*
 * Drives ArticleCommand end to end inside one process. Each test builds a Session over a recording
 * desktop, a temporary program folder and a fixture server whose origin serves every endpoint. It
 * then runs the command on a page address and checks the files written, the desktop calls, the
 * history rows and the command's state. RunToEnd waits for both the finished signal and an idle
 * downloader, because images and videos can still be downloading after the command finishes. Some
 * tests start their own TestHttpServer that refuses, cuts short, delays or streams endlessly; the
 * last test checks HistoryTimeText alone.
 */
#include "article/article_command.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/session.h"
#include "support/recording_desktop.h"
#include "support/test_files.h"
#include "support/test_http_server.h"
#include "support/wechat_fixture_server.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RecordingDesktop;
using test::WeChatFixtureServer;

// The command in-process, with a desktop that records and a local WeChat stand-in.
class ArticleCommandTest : public ::testing::Test {
  protected:
    // QSignalSpy waits and QTest::qWaitFor need a core application to run events.
    static void SetUpTestSuite() { test::EnsureCoreApplication(); }

    // Members are built in declaration order. server_, home_ and desktop_ come before session_ and
    // so already exist when Session gets them. command_, history_ and downloader_ are references
    // into session_ and must stay declared after it.
    ArticleCommandTest()
        : session_(desktop_, {.programFolder = home_.Path(),
                              .endpoints = LocalEndpoints(server_),
                              .downloader = FastDownloads()}),
          command_(session_.Command()),
          history_(session_.History()),
          downloader_(session_.Downloader()) {}

    static Endpoints LocalEndpoints(const WeChatFixtureServer& server) {
        // All four endpoints point at the one fixture server, so its answers decide every request
        // the command makes.
        Endpoints endpoints;
        endpoints.wechatHttp = endpoints.wechatHttps = endpoints.voice = endpoints.tencentVideo =
            server.Origin();
        return endpoints;
    }

    static DownloaderOptions FastDownloads() {
        // A 5 ms delay and three tries keep retried downloads fast in tests.
        DownloaderOptions options;
        options.retry.delay = std::chrono::milliseconds(5);
        options.retry.tries = 3;
        return options;
    }

    // Runs the command to its end and until every file has ended; false when it refused.
    bool RunToEnd(const std::string& address) {
        // The spy is made before Run so that no emission of finished is missed.
        QSignalSpy finished(&command_, &ArticleCommand::finished);
        if (!command_.Run(address)) {
            return false;
        }
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(finished.wait(20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !downloader_.IsBusy(); }, 20000));
        QCoreApplication::processEvents();
        // The first argument of the first emission tells whether the article was saved.
        saved_ = finished.value(0).value(0).toBool();
        return true;
    }

    // Articles are saved under <program folder>/Tovrin/<folder name>.
    fs::path Article(const std::string& title) const { return home_ / "Tovrin" / title; }

    WeChatFixtureServer server_;
    test::TempFolder home_;
    RecordingDesktop desktop_;
    Session session_;
    ArticleCommand& command_;
    DownloadHistory& history_;
    MultiDownloader& downloader_;
    bool saved_ = false;
};

TEST_F(ArticleCommandTest, SavesAnArticleThroughTheDesktop) {
    // The title "a/b:c?" becomes the folder "abc", and og:title wins over both twitter:title tags.
    // The three "A"/"a" addresses are one image, 00001.jpeg. The scheme-less one is skipped, the
    // png is 00002. The unknown wx_fmt "other" is saved as 00003.jpg, so no fourth file exists.
    const std::string url = server_.AddPage(
        "a",
        R"(<html><head><meta property="og:title" content="a/b:c?"><meta name="twitter:title" content="x">)"
        R"(<meta property="twitter:title" content="later"></head><body>)"
        R"(<img data-src="https://mmbiz.qpic.cn/A?wx_fmt=jpeg"><img data-src="https://mmbiz.qpic.cn/A?wx_fmt=jpeg">)"
        R"(<img data-src="https://mmbiz.qpic.cn/a?wx_fmt=jpeg">)"
        R"(<img data-src="//mmbiz.qpic.cn/skip?wx_fmt=png"><img data-src="https://mmbiz.qpic.cn/2?wx_fmt=png">)"
        R"(<img data-src="https://mmbiz.qpic.cn/3?wx_fmt=other"></body></html>)");
    // The "#rd#RD" fragment is dropped: the state keeps the address without it.
    ASSERT_TRUE(RunToEnd(url + "#rd#RD"));
    EXPECT_TRUE(saved_);
    EXPECT_EQ(command_.State().articleUrl, url);
    EXPECT_EQ(command_.State().articleFolder, "abc");
    EXPECT_EQ(desktop_.windowCaption, "Tovrin[abc]");
    // Each address once, letter case ignored; the scheme-less one is no image.
    EXPECT_TRUE(fs::exists(Article("abc") / "Images" / "00001.jpeg"));
    EXPECT_TRUE(fs::exists(Article("abc") / "Images" / "00002.png"));
    EXPECT_TRUE(fs::exists(Article("abc") / "Images" / "00003.jpg"));
    EXPECT_FALSE(fs::exists(Article("abc") / "Images" / "00004.png"));
    const std::string saved = ReadFile(Article("abc") / "abc.html");
    // The saved page links the image to its local file.
    EXPECT_NE(saved.find(R"(<img src="Images/00002.png">)"), std::string::npos);
    // The busy overlay came up for the page and went down; the download list, then the gallery.
    EXPECT_EQ(desktop_.busyChanges.front(), true);
    EXPECT_FALSE(desktop_.busy);
    EXPECT_EQ(desktop_.pages, (std::vector<Page>{Page::Downloads, Page::Gallery}));
    EXPECT_EQ(desktop_.sounds, std::vector<std::string>{"loadok"});
    EXPECT_EQ(desktop_.folders, std::vector<fs::path>{Article("abc")});
    ASSERT_EQ(history_.rowCount(), 1);
    EXPECT_EQ(history_.Cell(0, DownloadHistory::Title), "abc");
    EXPECT_EQ(history_.Cell(0, DownloadHistory::Link), url);
    // Appending "" gives the folder path a trailing separator, which is how the history row stores
    // it.
    EXPECT_EQ(history_.Cell(0, DownloadHistory::Folder), (Article("abc") / "").string());
}

// Whatever the page's text shows still shows in the saved page: entities stay entities, and an
// image address written with "&amp;" in its attribute is linked to its file all the same.
TEST_F(ArticleCommandTest, TextWrittenWithEntitiesShowsInTheSavedPage) {
    ASSERT_TRUE(RunToEnd(server_.AddPage(
        "entities", R"(<head><meta property="og:title" content="实体"></head><body>)"
                    R"(<p>&lt;ok&gt; &amp;lt; a&nbsp;b &quot;q&quot;</p>)"
                    R"(<img data-src="https://mmbiz.qpic.cn/e?wx_fmt=jpeg&amp;tp=webp"></body>)")));
    EXPECT_TRUE(saved_);
    const std::string saved = ReadFile(Article("实体") / "实体.html");
    EXPECT_NE(saved.find("<p>&lt;ok&gt; &amp;lt; a&nbsp;b &quot;q&quot;</p>"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find(R"(<img src="Images/00001.jpeg">)"), std::string::npos) << saved;
    EXPECT_TRUE(fs::exists(Article("实体") / "Images" / "00001.jpeg"));
}

TEST_F(ArticleCommandTest, NothingToDownloadFinishesAtOnce) {
    // A page with no images still goes through both pages and plays the chime once.
    ASSERT_TRUE(RunToEnd(server_.AddPage(
        "empty", R"(<head><meta property="og:title" content="空"></head><p>text only</p>)")));
    EXPECT_TRUE(saved_);
    EXPECT_EQ(desktop_.pages, (std::vector<Page>{Page::Downloads, Page::Gallery}));
    EXPECT_EQ(desktop_.sounds.size(), 1u);
    EXPECT_TRUE(fs::exists(Article("空") / "空.html"));
}

TEST_F(ArticleCommandTest, RefusesSilentlyWhileBusyOrWithoutAnAddress) {
    const std::string url =
        server_.AddPage("p", R"(<head><meta property="og:title" content="t"></head>)");
    // An address without a scheme is refused before any work starts.
    EXPECT_FALSE(command_.Run("mp.weixin.qq.com/s/abc"));
    ASSERT_TRUE(command_.Run(url));
    // The second Run comes while the first is still reading, so it must be refused.
    EXPECT_TRUE(command_.IsReading());
    EXPECT_FALSE(command_.Run(url)) << "a command is at work";
    QSignalSpy finished(&command_, &ArticleCommand::finished);
    ASSERT_TRUE(finished.wait(20000));
    // Neither refusal shows a message.
    EXPECT_TRUE(desktop_.messages.empty());
}

TEST_F(ArticleCommandTest, VideoFramesAreResolvedOnceAndTheTextFallbackStaysUnused) {
    // /getinfo describes one file, t1.mp4, with the keyid "t1.10201.1". The test expects the saved
    // name "t1.p201.1.mp4".
    server_.SetAnswer(
        "/getinfo",
        R"({"fl":{"fi":[]},"vl":{"vi":[{"fn":"t.mp4","ul":{"ui":[{"url":"{ORIGIN}/v/"}]},"cl":{"keyid":"t1.10201.1"}}]}})");
    server_.SetAnswer("/getkey", R"({"key":"K"})");
    server_.SetAnswer("/mp/videoplayer", R"({"url_info":[]})");
    // Two iframes name videos through their attributes. The vid and wxv values inside the script
    // must never be requested, which the loop below checks.
    const std::string url = server_.AddPage(
        "frames",
        R"(<head><meta property="og:title" content="视频"></head>)"
        R"(<iframe class="video_iframe" data-src="https://v.qq.com/iframe/preview.html?vid=t1" origin_src="x?vid=t1"></iframe>)"
        R"(<iframe class="video_iframe" data-src="https://mp.weixin.qq.com/mp/readtemplate?vid=wxv_123"></iframe>)"
        R"(<script>var v = 'wxv_9999999999999999999'; var u = "&vid=fallback&";</script>)");
    ASSERT_TRUE(RunToEnd(url));
    EXPECT_TRUE(fs::exists(Article("视频") / "Videos" / "t1.p201.1.mp4"));
    int infoRequests = 0;
    for (const auto& request : server_.Requests()) {
        infoRequests += request.path == "/getinfo";
        EXPECT_EQ(request.target.find("fallback"), std::string::npos);
        EXPECT_EQ(request.target.find("wxv_9999"), std::string::npos);
    }
    EXPECT_EQ(infoRequests, 2) << "both attributes are resolved; the entry is queued once";
    // The queue is empty once the command has finished.
    EXPECT_TRUE(session_.Queue().Items().empty());
}

TEST_F(ArticleCommandTest, ErrorsWhileResolvingEndTheCommandUnsaved) {
    // The music address service answers 503, so resolving the song fails.
    server_.SetAnswer("/mp/qqmusic", "busy", 503);
    const std::string url = server_.AddPage(
        "song", R"(<head><meta property="og:title" content="歌"></head>)"
                R"(<qqmusic audiourl="x" musictype="1" otherid="Q" jumpurlkey="">)");
    ASSERT_TRUE(RunToEnd(url));
    EXPECT_FALSE(saved_);
    // One error message box, captioned with the program's name.
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].caption, "Tovrin");
    EXPECT_EQ(desktop_.messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(desktop_.busy);
    EXPECT_FALSE(fs::exists(Article("歌") / "歌.html"));
    EXPECT_EQ(history_.rowCount(), 0);
    EXPECT_EQ(command_.State().failure, "获取歌曲地址失败：服务器返回错误 503");

    // The Tencent service without fl.fi: abandoned without a message box, but said on the status
    // line; the last article's folder is not left as this one's.
    server_.SetAnswer("/getinfo", R"({"vl":{}})");
    const std::string video =
        server_.AddPage("/v.qq.com/x/page/t1.html",
                        R"(<head><meta property="og:title" content="腾讯"></head>&vid=t1&)");
    ASSERT_TRUE(RunToEnd(video));
    EXPECT_FALSE(saved_);
    EXPECT_EQ(desktop_.messages.size(), 1u);
    EXPECT_FALSE(desktop_.busy);
    EXPECT_EQ(desktop_.statusLines,
              std::vector<std::string>{"腾讯视频的信息中没有视频文件，这篇文章没有保存。"});
    EXPECT_EQ(command_.State().failure, desktop_.statusLines[0]);

    // A page that is no article: nothing of the last one stays for the exports or the menu.
    ASSERT_TRUE(
        RunToEnd(server_.AddPage("gone", "<html><body>该内容已被发布者删除</body></html>")));
    // After a page that is no article, the state keeps no folder or directory of an earlier
    // article.
    EXPECT_TRUE(command_.State().articleDir.empty());
    EXPECT_TRUE(command_.State().articleFolder.empty());
}

// A page that cannot be had says what went wrong on the way; only an address no client can read
// is an invalid one.
TEST_F(ArticleCommandTest, APageThatCannotBeHadNamesWhy) {
    // Every request to this server gets a 404 page.
    test::TestHttpServer missing([](const test::Request&) {
        return test::Reply{.status = 404, .body = "<html>Not Found</html>"};
    });
    struct Case {
        std::string address;
        const char* message;
    };
    // Port 1 refuses connections, the second server answers 404, and the remaining three addresses
    // have a host with a space or a scheme other than http, so each expects its own message.
    const Case cases[] = {
        {"http://127.0.0.1:1/s/article", "无法读取文章页面：服务器拒绝了连接。"},
        {missing.Url("/s/gone"), "无法读取文章页面：服务器返回错误 404。"},
        {"http://bad host/s/article", "无效的网址！"},
        {"file:///etc/passwd", "无效的网址！"},
        {"ftp://127.0.0.1/a", "无效的网址！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        desktop_.messages.clear();
        QSignalSpy finished(&command_, &ArticleCommand::finished);
        ASSERT_TRUE(command_.Run(c.address));
        // Busy is already shown as Run returns, even for the addresses that turn out invalid.
        EXPECT_TRUE(desktop_.busy) << "shown from the click on, while the address is tried";
        ASSERT_TRUE(finished.wait(20000));
        ASSERT_EQ(desktop_.messages.size(), 1u);
        EXPECT_EQ(desktop_.messages[0].text, c.message);
        EXPECT_FALSE(desktop_.busy);
    }
    // Nothing was saved, so no history file was ever written.
    EXPECT_FALSE(fs::exists(home_ / "History.ini"));
}

// A server that never answers can be given up while the page is read: the article ends unsaved
// at once, without a message box, and the next one starts as usual.
TEST_F(ArticleCommandTest, TheUserCanGiveUpAPageThatDoesNotCome) {
    test::TestHttpServer silent([](const test::Request&) {
        // The headers come only after five minutes, so the page read can end only by cancelling.
        return test::Reply{.body = "<p>", .headerDelay = std::chrono::minutes(5)};
    });
    QSignalSpy finished(&command_, &ArticleCommand::finished);
    ASSERT_TRUE(command_.Run(silent.Url("/s/silent")));
    // Cancelling only after the request has arrived makes the cancel stop a read already in
    // progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !silent.Requests().empty(); }, 20000));
    command_.CancelReading();
    ASSERT_TRUE(finished.wait(20000));
    // finished carries false: the article was not saved.
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(desktop_.messages.empty());
    EXPECT_EQ(desktop_.statusLines, std::vector<std::string>{"已取消读取文章"});
    EXPECT_EQ(command_.State().failure, "已取消读取文章");
    EXPECT_FALSE(desktop_.busy);
    EXPECT_FALSE(command_.IsRunning());

    // The command takes the next article as usual after a cancel.
    ASSERT_TRUE(RunToEnd(
        server_.AddPage("next", R"(<head><meta property="og:title" content="下一篇"></head>)")));
    EXPECT_TRUE(saved_);
}

TEST_F(ArticleCommandTest, APageCutOffIsFetchedAgainAndOtherwiseReportedAsTheNetwork) {
    const std::string page =
        R"(<head><meta property="og:title" content="断"></head><p>)" + std::string(50000, 'x');
    // served counts the requests; each of the first cutsLeft replies stops after 20000 of its
    // bytes.
    std::atomic<int> served{0};
    std::atomic<int> cutsLeft{2};
    test::TestHttpServer server([&](const test::Request&) {
        ++served;
        test::Reply reply{.body = page};
        if (cutsLeft > 0) {
            --cutsLeft;
            reply.cutAfter = 20000;
        }
        return reply;
    });
    ASSERT_TRUE(RunToEnd(server.Url("/s/cut")));
    EXPECT_TRUE(saved_);
    // Two cut pages, then the whole one: three requests in all, so a cut page is fetched again.
    EXPECT_EQ(served, 3) << "two pages cut short, then the whole page: no request of its own "
                            "to see whether a server answers";
    EXPECT_TRUE(desktop_.messages.empty());

    // With cuts that never stop, the page is never had whole, and the network message is shown.
    cutsLeft = 100;
    ASSERT_TRUE(RunToEnd(server.Url("/s/cut-always")));
    EXPECT_FALSE(saved_);
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].text, "无法读取文章页面：网络连接中断，请稍后重试。");
}

TEST_F(ArticleCommandTest, AnEndlessPageStopsAtItsLimitWithAClearMessage) {
    // The server keeps sending body without end; the command must stop at its own size limit.
    test::TestHttpServer server(
        [](const test::Request&) { return test::Reply{.body = "<p>", .endless = true}; });
    ASSERT_TRUE(RunToEnd(server.Url("/s/endless")));
    EXPECT_FALSE(saved_);
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].text, "文章页面超过 64 MB，不像是一篇文章，已停止读取。");
}

TEST_F(ArticleCommandTest, RefusesAPageThatNestsTooDeeplyBeforeWritingAnything) {
    std::string page = R"(<head><meta property="og:title" content="深"></head><body>)";
    // 20000 unclosed spans nest too deeply for the parser.
    for (int i = 0; i < 20000; ++i) {
        page += "<span>";
    }
    ASSERT_TRUE(RunToEnd(server_.AddPage("deep", page)));
    EXPECT_FALSE(saved_);
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].text, "文章页面的结构过于复杂，无法解析。");
    // The refusal comes before any file or folder is made.
    EXPECT_FALSE(fs::exists(Article("深")));
    EXPECT_FALSE(fs::exists(home_ / "History.ini"));
    EXPECT_FALSE(desktop_.busy);
}

TEST_F(ArticleCommandTest, ATitleTooLongForAFileNameIsCutAtACharacterBoundary) {
    std::string title;
    // 300 three-byte characters make a 900-byte title.
    for (int i = 0; i < 300; ++i) {
        title += "长";
    }
    ASSERT_TRUE(RunToEnd(server_.AddPage(
        "long", "<head><meta property=\"og:title\" content=\"" + title + "\"></head>")));
    EXPECT_TRUE(saved_);
    // 249 bytes is a whole number of characters; a cut that is not a multiple of three would split
    // one.
    const std::string cut = title.substr(0, 249);  // 83 characters of three bytes
    EXPECT_EQ(command_.State().articleFolder, cut);
    EXPECT_TRUE(fs::exists(Article(cut) / (cut + ".html")));
    EXPECT_EQ(history_.Cell(0, DownloadHistory::Title), cut);
}

// The real 2023 page repeats its video player 13 times around one WeChat video: one video, one
// request, no failure.
TEST_F(ArticleCommandTest, ARepeatedPlayerIsOneVideo) {
    // The video player answer gives one file address; the test counts how often it is asked for.
    server_.SetAnswer("/mp/videoplayer", R"({"url_info":[{"url":"{ORIGIN}/wxv/v.f1.mp4?s=1"}]})");
    const std::string page = WeChatFixtureServer::Fixture(
        "pages_rendered/omnivore_2023-01-10_ogtitle_wxv_video_RENDERED_REserialized.html");
    ASSERT_TRUE(RunToEnd(server_.AddPage("omnivore", page)));
    EXPECT_TRUE(saved_);
    EXPECT_TRUE(desktop_.messages.empty());
    int players = 0;
    for (const auto& request : server_.Requests()) {
        players += request.path == "/mp/videoplayer";
    }
    EXPECT_EQ(players, 1);
}

TEST(HistoryTimeText, ShowsTheDateAloneAtMidnight) {
    // A time of day is shown in full. Month and day have no leading zero.
    EXPECT_EQ(HistoryTimeText(QDateTime(QDate(2020, 5, 1), QTime(12, 30, 45))),
              "2020/5/1 12:30:45");
    // Exactly midnight gives the date alone.
    EXPECT_EQ(HistoryTimeText(QDateTime(QDate(2020, 5, 1), QTime(0, 0))), "2020/5/1");
}

}  // namespace
}  // namespace tovrin
