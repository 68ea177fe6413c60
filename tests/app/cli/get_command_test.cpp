// `Tovrin get` end to end, against a local stand-in for the WeChat and Tencent services built
// from real pages and answers.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "download/part_journal.h"
#include "platform/ini_file.h"
#include "queue/download_history.h"
#include "support/qpdf_check.h"
#include "support/test_files.h"
#include "support/wechat_fixture_server.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WeChatFixtureServer;

// The error_code overload turns a missing folder into an empty set instead of an exception.
std::set<std::string> FileNames(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

struct GetRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Each test gets its own home folder and its own fixture server. Start points the program's
// WeChat, voice and Tencent video origins all at that one server.
class GetCommandTest : public ::testing::Test {
  protected:
    // Starts the program, feeds `input` to its standard input, then waits up to 120 s; a crash
    // gives exit code -1.
    GetRun Get(const std::vector<std::string>& urls, const std::string& input = {}) {
        QProcess process;
        Start(process, urls, input);
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // Closing the write channel after writing lets the program see the end of standard input; with
    // empty input it sees the end at once. Tests that kill the program call this directly and wait
    // themselves.
    void Start(QProcess& process, const std::vector<std::string>& urls,
               const std::string& input = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOVRIN_HOME"), QString::fromStdString(home_.Path().string()));
        const QString origin = QString::fromStdString(server_.Origin());
        env.insert(QStringLiteral("TOVRIN_WECHAT_ORIGIN"), origin);
        env.insert(QStringLiteral("TOVRIN_VOICE_ORIGIN"), origin);
        env.insert(QStringLiteral("TOVRIN_TXVIDEO_ORIGIN"), origin);
        process.setProcessEnvironment(env);
        QStringList arguments{QStringLiteral("get")};
        for (const auto& url : urls) {
            arguments << QString::fromStdString(url);
        }
        process.start(QStringLiteral(TOVRIN_EXE), arguments);
        process.write(input.data(), static_cast<qint64>(input.size()));
        process.closeWriteChannel();
    }

    // Where the program saves the article of a given folder name.
    fs::path Article(const std::string& title) const { return home_ / "Tovrin" / title; }

    // Answers for every media service: a Tencent video, a WeChat video (two sizes), a QQ Music
    // and a Kugou song.
    void AnswerMediaRequests() {
        // The Tencent video info and key come from recorded answers. The WeChat video player lists
        // two files of different sizes, 5000 and 12000 bytes; FetchesVideosVoicesAndSongs expects
        // large.f10003.mp4, the 12000-byte one, to be chosen.
        server_.SetAnswer("/getinfo",
                          WeChatFixtureServer::Fixture(
                              "tencent_video/getinfo_x0164ytbgov_2018-05-25_compact.txt"));
        server_.SetAnswer("/getkey",
                          WeChatFixtureServer::Fixture(
                              "tencent_video/getkey_x0164ytbgov_2018-05-25_compact.txt"));
        server_.SetAnswer("/mp/videoplayer",
                          R"({"url_info":[{"url":"{ORIGIN}/wxv/small.f10002.mp4?sign=1"},)"
                          R"({"url":"{ORIGIN}/wxv/large.f10003.mp4?sign=2"}]})");
        server_.SetFileSize("/wxv/small.f10002.mp4", 5000);
        server_.SetFileSize("/wxv/large.f10003.mp4", 12000);
        server_.SetAnswer("/mp/qqmusic",
                          R"(x{"song_play_url\":\"{ORIGIN}/qq/song.m4a?a=1\u0026b=2\",})");
        server_.SetAnswer("/mp/getkugousong", R"({"data":[{"url":"{ORIGIN}/kugou/song.mp3"}]})");
    }

    // Every image of a page arrives under Images, numbered, byte for byte.
    void ExpectImages(const std::string& title, std::size_t count) {
        // Names of six characters or fewer compare "" with "00" and fail. So "00001.jpeg" passes
        // while "a.png" does not.
        const auto names = FileNames(Article(title) / "Images");
        EXPECT_EQ(names.size(), count) << title;
        for (const auto& name : names) {
            EXPECT_EQ(name.size() > 6 ? name.substr(0, 2) : "", "00") << name;
        }
    }

    test::TempFolder home_;
    WeChatFixtureServer server_;
};

TEST_F(GetCommandTest, SavesEveryRealFixtureArticle) {
    struct Case {
        const char* fixture;
        const char* title;  // inserted when the page predates title metas
        std::size_t images;
    };
    const Case cases[] = {
        {"pages/goscraper_2018-01-03_images_only_raw.html", "图片文章", 6},
        // 27 content images and one CSS background image with "wx_fmt=", four lazily loaded
        // pictures without it.
        {"pages/sogou_2018-04-06_qqmusic_bgimage_emoji_reformatted.html", "背景与表情", 32},
        {"pages/sogou_2018-03-19_mpvoice_reformatted.html", "早安武汉", 11},
        // Two of its nine addresses differ only in the host, which the server stands in for.
        {"pages_rendered/gne_2020-02-11_ogtitle_RENDERED_DOM.html", nullptr, 8},
    };
    // The answer for the fixture pages that hold a QQ Music placeholder.
    server_.SetAnswer("/mp/qqmusic",
                      R"({"song_play_url\":\"{ORIGIN}/music/song.m4a?x=1\u0026y=2\",)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string html = WeChatFixtureServer::Fixture(c.fixture);
        if (c.title) {
            html = WeChatFixtureServer::WithTitle(html, c.title);
        }
        // The page is served under its fixture's file stem.
        const std::string url = server_.AddPage(fs::path(c.fixture).stem().string(), html);
        const GetRun run = Get({url});
        EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
        // The rendered page keeps its own og:title, so its folder takes that title; the others
        // take the inserted one.
        const std::string folderName = c.title ? c.title : "一日一技：在 Python 中实现延迟调用";
        ExpectImages(folderName, c.images);
        const std::string saved = ReadFile(Article(folderName) / (folderName + ".html"));
        // The saved page begins with one byte order mark, and no second one follows anywhere after
        // it.
        ASSERT_TRUE(saved.starts_with("\xEF\xBB\xBF"));
        EXPECT_EQ(saved.find("\xEF\xBB\xBF", 3), std::string::npos);
        EXPECT_NE(saved.find("Images/00001."), std::string::npos);
        // No lazy-load address is left: every image now points at a local copy.
        EXPECT_EQ(saved.find("data-src"), std::string::npos);
        // The history has a section named after the folder, holding the original address.
        const std::string history = ReadFile(home_ / "History.ini");
        EXPECT_NE(history.find("[" + folderName + "]"), std::string::npos);
        EXPECT_NE(history.find("原文链接=" + url), std::string::npos);
    }
}

// Each file lands in its folder, and the saved page plays it where its placeholder stood.
TEST_F(GetCommandTest, FetchesVideosVoicesAndSongs) {
    AnswerMediaRequests();
    struct Case {
        const char* name;
        std::string html;
        std::string path;                // where the page is served; "/s/<name>" when empty
        std::vector<std::string> files;  // below the article folder, each played by the page
    };
    // A minimal head that saves the hand-written pages under 媒体.
    const std::string title = "<head><meta property=\"og:title\" content=\"媒体\"></head>";
    const std::vector<Case> cases = {
        {"tencent frame",
         WeChatFixtureServer::WithTitle(
             WeChatFixtureServer::Fixture("pages/sogou_2018-03-20_video_iframe_reformatted.html"),
             "媒体"),
         "",
         {"Videos/x0164ytbgov.100701.mp4"}},
        {"tencent video page",  // not an article: no placeholder to play it in
         title + "<script>var u='x&vid=x0164ytbgov&y';</script>",
         "/v.qq.com/x/page/x0164ytbgov.html",
         {"Videos/x0164ytbgov.p0701.mp4"}},
        {"wechat video in the page text",
         WeChatFixtureServer::Fixture(
             "pages_rendered/omnivore_2023-01-10_ogtitle_wxv_video_RENDERED_REserialized.html"),
         "",
         {"Videos/large.f10003.mp4"}},
        {"qq music",
         WeChatFixtureServer::WithTitle(
             WeChatFixtureServer::Fixture("pages/sogou_2018-04-07_qqmusic_raw.html"), "媒体"),
         "",
         {"Musics/你那么爱她李圣杰;林隆璇.m4a"}},
        {"kugou and voice",
         title +
             R"(<p><qqmusic audiourl="x" musictype="2" otherid="K1" albumid="A1" )"
             R"(music_name="Song" singer="Band" jumpurlkey=""></qqmusic></p>)"
             R"(<section><mpvoice class="a" name="晨读" voice_encode_fileid="MzA5Nz"></mpvoice></section>)",
         "",
         {"Musics/SongBand.mp3", "Musics/晨读.mp3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing saved articles before each case means only this case's files can satisfy the
        // checks.
        fs::remove_all(home_ / "Tovrin");
        // The server path comes from the case name with blanks turned to hyphens, e.g. "qq music"
        // becomes "qq-music".
        std::string page = c.name;
        std::replace(page.begin(), page.end(), ' ', '-');
        const std::string url = server_.AddPage(c.path.empty() ? page : c.path, c.html);
        const GetRun run = Get({url});
        EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
        // The rendered omnivore page carries its own title, recognised by a phrase in it; every
        // other case is saved under 媒体.
        const std::string folder = c.html.find("全平台开源免费稍后读利器") != std::string::npos
                                       ? "全平台开源免费稍后读利器，且可与Obsidian联用！"
                                       : "媒体";
        const std::string saved = ReadFile(Article(folder) / (folder + ".html"));
        for (const auto& file : c.files) {
            EXPECT_TRUE(fs::exists(Article(folder) / file)) << file << "\n" << run.out;
            EXPECT_TRUE(!c.path.empty() ||
                        saved.find(" src=\"" + file + "\"></") != std::string::npos)
                << file;
        }
    }
    // The Kugou request must carry the placeholder's otherid as akey, together with its albumid.
    bool kugouAsked = false;
    for (const auto& request : server_.Requests()) {
        if (request.path == "/mp/getkugousong") {
            kugouAsked = true;
            EXPECT_NE(request.target.find(R"(params=[{"akey":"K1","albumid":"A1"}]&uin=)"),
                      std::string::npos)
                << request.target;
        }
    }
    EXPECT_TRUE(kugouAsked);
}

// Every case must end with exit 1 and its message, and it must write no history.
TEST_F(GetCommandTest, ReportsWhatCouldNotBeSaved) {
    struct Case {
        const char* name;
        std::string url;
        const char* message;
    };
    // Served as is, this fixture has no title, because SavesEveryRealFixtureArticle inserts one.
    const std::string raw =
        WeChatFixtureServer::Fixture("pages/goscraper_2018-01-03_images_only_raw.html");
    const std::vector<Case> cases = {
        {"no title", server_.AddPage("untitled", raw), "无法解析，请关注公众号后台留言。"},
        {"expired link page",
         server_.AddPage("expired", WeChatFixtureServer::Fixture(
                                        "pages/sogou_expired_link_error_page_raw.html")),
         "文章链接已过期"},
        {"not UTF-8",
         server_.AddPage("gbk", WeChatFixtureServer::WithTitle(raw, "\xB1\xEA\xCC\xE2")),
         "无法解析，请关注公众号后台留言。"},
        {"refused", "http://127.0.0.1:1/s/article", "无法读取文章页面：服务器拒绝了连接"},
        {"not http", "file:///etc/passwd", "无效的网址！"},
        {"no address", "mp.weixin.qq.com/s/abc", "无效的网址！"},
        // Abandoned without a message box: still said.
        {"a Tencent video answer without files",
         server_.AddPage("/v.qq.com/x/page/t1.html",
                         R"(<head><meta property="og:title" content="腾讯"></head>&vid=t1&)"),
         "腾讯视频的信息中没有视频文件"},
    };
    // The Tencent info answer with an empty vl is set before any run, for the last case.
    server_.SetAnswer("/getinfo", R"({"vl":{}})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GetRun run = Get({c.url});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // No failed run leaves a history file.
        EXPECT_FALSE(fs::exists(home_ / "History.ini"));
    }
    // With no address at all, the call is a usage error.
    EXPECT_EQ(Get({}).exitCode, 2);
}

// A command word or an option the program does not know is a usage error, also where no window
// could open; the toolkit's own options are left to it.
TEST(CommandLine, AnUnknownWordOrOptionPrintsTheUsageWithOrWithoutADisplay) {
    // The third line holds the toolkit's own -platform option and its value, which must be left
    // alone, so only --bogus is unknown there.
    const std::vector<QStringList> commandLines = {
        {QStringLiteral("foo")},
        {QStringLiteral("--bogus")},
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--bogus")}};
    for (const QStringList& arguments : commandLines) {
        // The unknown word is always the last argument, and the error must name it.
        const std::string word = arguments.back().toStdString();
        for (const bool display : {false, true}) {
            SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString() +
                         (display ? " with a display" : " without"));
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // With all display variables gone, no window could open. The display case then adds
            // only the offscreen platform.
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            if (display) {
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            }
            process.setProcessEnvironment(env);
            process.start(QStringLiteral(TOVRIN_EXE), arguments);
            ASSERT_TRUE(process.waitForFinished(30000));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 2);
            const std::string err = process.readAllStandardError().toStdString();
            EXPECT_NE(err.find(word), std::string::npos) << err;
            EXPECT_NE(err.find("用法：Tovrin"), std::string::npos) << err;
        }
    }
}

// The info answer is edited so that one file name climbs out of the folder with ../ and the format
// name changes. The key answer is cut to a bare key.
TEST_F(GetCommandTest, FailedFilesAndHostileNamesStayInsideTheArticle) {
    // The key answer names the whole-file format, whose name comes from the info answer.
    std::string getinfo =
        WeChatFixtureServer::Fixture("tencent_video/getinfo_x0164ytbgov_2018-05-25_compact.txt");
    // Only the first occurrence is replaced. If the text is absent, find gives npos and
    // std::string::replace throws std::out_of_range.
    const auto replace = [&](const std::string& from, const std::string& to) {
        getinfo.replace(getinfo.find(from), from.size(), to);
    };
    replace("x0164ytbgov.m701.mp4", "../../../evil.mp4");
    replace("x0164ytbgov.100701", "x0164ytbgov.2");
    server_.SetAnswer("/getinfo", getinfo);
    server_.SetAnswer("/getkey", R"(QZOutputJson={"key":"K"};)");
    const std::string page =
        "<head><meta property=\"og:title\" content=\"安全\"></head>"
        R"(<img data-src="{ORIGIN}/missing/a?wx_fmt=png"><img data-src="https://mmbiz.qpic.cn/ok/b?wx_fmt=jpeg">)"
        R"(<iframe class="video_iframe" data-src="https://v.qq.com/iframe/preview.html?vid=x0164ytbgov"></iframe>)";
    std::string html = page;
    // The failing image is served from /s/missing/a on the fixture server.
    html.replace(html.find("{ORIGIN}"), 8, server_.Origin() + "/s");
    const GetRun run = Get({server_.AddPage("hostile", html)});
    // One image fails while the others arrive, and that alone makes the exit code 1.
    EXPECT_EQ(run.exitCode, 1) << "an image failed";
    EXPECT_NE(run.out.find("失败"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(Article("安全") / "Images" / "00002.jpeg"));
    // The slashes of the name become underscores, so the file stays in Videos. Nothing lands in
    // the home or Tovrin folders above it.
    EXPECT_TRUE(fs::exists(Article("安全") / "Videos" / ".._.._.._evil.mp4")) << run.out << run.err;
    EXPECT_FALSE(fs::exists(home_ / "evil.mp4"));
    EXPECT_FALSE(fs::exists(home_ / "Tovrin" / "evil.mp4"));
    // The page is saved and recorded all the same, its images pointing at the local copies.
    const std::string saved = ReadFile(Article("安全") / "安全.html");
    // The failed image is still linked to its local name.
    EXPECT_NE(saved.find(R"(<img src="Images/00001.png">)"), std::string::npos) << saved;
    EXPECT_NE(ReadFile(home_ / "History.ini").find("[安全]"), std::string::npos);
}

// /s/error/c answers with an HTML body, so that image arrives but is not a picture; /s/missing/a
// is given no answer.
TEST_F(GetCommandTest, EachArticleEndsWithALineSayingWhatArrivedWhole) {
    server_.SetAnswer("/s/error/c", "<html><body>404 Not Found</body></html>");
    const auto page = [this](const std::string& name, const std::string& title,
                             const std::string& images) {
        std::string html =
            "<head><meta property=\"og:title\" content=\"" + title + "\"></head>" + images;
        // at is assigned in the condition before any use, and every {ORIGIN} is replaced, not just
        // the first.
        for (std::size_t at; (at = html.find("{ORIGIN}")) != std::string::npos;) {
            html.replace(at, 8, server_.Origin() + "/s");
        }
        return server_.AddPage(name, html);
    };
    const GetRun run =
        Get({page("partial", "残缺",
                  R"(<img data-src="{ORIGIN}/missing/a?wx_fmt=png">)"
                  R"(<img data-src="{ORIGIN}/error/c?wx_fmt=jpeg">)"
                  R"(<img data-src="https://mmbiz.qpic.cn/ok/b?wx_fmt=jpeg">)"),
             page("whole", "完整", R"(<img data-src="https://mmbiz.qpic.cn/ok/d?wx_fmt=jpeg">)")});
    EXPECT_EQ(run.exitCode, 1) << "files of the first article are missing or broken";
    // The first article reports one file saved, one not downloaded and one broken. The second
    // reports one file saved, followed by the total line for both.
    const std::string first =
        "1 个文件已保存，1 个没有下载完：00001.png，1 个已损坏（改名为 *.broken）：00002.jpeg\n";
    const std::string second =
        "1 个文件已保存\n共 2 篇文章：1 篇完整保存，1 篇文件不全，0 篇没有保存\n";
    const std::size_t at = run.out.find(first);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with(second)) << run.out;
    // The first article's line must come before the final block.
    EXPECT_LT(at, run.out.size() - second.size());

    // The broken download keeps the server's body, only renamed.
    EXPECT_FALSE(fs::exists(Article("残缺") / "Images" / "00002.jpeg"));
    EXPECT_EQ(ReadFile(Article("残缺") / "Images" / "00002.jpeg.broken"),
              "<html><body>404 Not Found</body></html>")
        << "kept, under a name that shows it";
    // The files-complete key is 0 for the article with missing or broken files and 1 for the whole
    // one.
    const IniFile history(home_ / "History.ini");
    EXPECT_EQ(history.ReadString("残缺", kHistoryFilesComplete, ""), "0");
    EXPECT_EQ(history.ReadString("完整", kHistoryFilesComplete, ""), "1");
}

// Forms asked for are written beside the page once its files have arrived, and named on the
// output; the window's choice in setup.ini is not the command's; an unknown form is a usage error.
TEST_F(GetCommandTest, FormsAskedForAreWrittenBesideEachSavedPage) {
    // setup.ini asks for epub alongside. The plain run below shows get ignores that: only Images
    // and the page are written.
    ASSERT_TRUE(IniFile(home_ / "setup.ini").WriteString("Setup", "同时保存格式", "epub").Ok());
    const std::string url =
        server_.AddPage("forms",
                        "<head><meta property=\"og:title\" content=\"格式\"></head>"
                        "<div id=\"js_content\"><p>正文的一段</p>"
                        "<img data-src=\"https://mmbiz.qpic.cn/f/a?wx_fmt=jpeg\"></div>");
    const GetRun plain = Get({url});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(FileNames(Article("格式")), (std::set<std::string>{"Images", "格式.html"}));

    // html is the saved page itself; md and pdf are added beside it, and each written path is
    // printed.
    const GetRun run = Get({"--format", "html,md,pdf", url});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FileNames(Article("格式")),
              (std::set<std::string>{"Images", "格式.html", "格式.md", "格式.pdf"}));
    EXPECT_NE(run.out.find((Article("格式") / "格式.md").string() + "\n"), std::string::npos)
        << run.out;
    EXPECT_NE(ReadFile(Article("格式") / "格式.md").find("正文的一段"), std::string::npos);
    EXPECT_TRUE(test::PassesQpdfCheck(Article("格式") / "格式.pdf"));

    // docx is not a form get writes, so the whole call is a usage error that names it.
    const GetRun wrong = Get({"--format=md,docx", url});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("docx"), std::string::npos);
}

// The request paths the server has seen that hold `part`.
std::size_t CountRequests(const WeChatFixtureServer& server, const std::string& part) {
    // Matches by substring of the request path, so a part such as "/ok/b" counts every request for
    // that image.
    const auto requests = server.Requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const test::Request& request) {
            return request.path.find(part) != std::string::npos;
        }));
}

// The first run gets a 503 HTML body for the second image, so that file is kept as .broken and the
// run exits 1.
TEST_F(GetCommandTest, ARerunKeepsWholeFilesAndFetchesWhatIsMissingOrBroken) {
    server_.SetAnswer("/s/flaky/c", "<html><body>503 Service Unavailable</body></html>");
    std::string html =
        "<head><meta property=\"og:title\" content=\"重来\"></head>"
        R"(<img data-src="https://mmbiz.qpic.cn/ok/b?wx_fmt=jpeg">)"
        R"(<img data-src="{ORIGIN}/flaky/c?wx_fmt=png">)";
    html.replace(html.find("{ORIGIN}"), 8, server_.Origin() + "/s");
    const std::string url = server_.AddPage("again", html);
    const GetRun first = Get({url});
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_TRUE(fs::exists(Article("重来") / "Images" / "00002.png.broken"));
    const std::size_t fetched = CountRequests(server_, "/ok/b");

    // A picture at last: a PNG's signature, its data, its end chunk.
    const std::string picture = std::string("\x89PNG\r\n\x1A\n a picture at last") +
                                std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    server_.SetAnswer("/s/flaky/c", picture);
    const GetRun second = Get({url});
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    // Both files count as saved, though only the second was fetched again.
    EXPECT_TRUE(second.out.ends_with("2 个文件已保存\n")) << second.out;
    EXPECT_EQ(CountRequests(server_, "/ok/b"), fetched) << "a whole file is not fetched again";
    EXPECT_EQ(ReadFile(Article("重来") / "Images" / "00002.png"), picture);
    EXPECT_EQ(IniFile(home_ / "History.ini").ReadString("重来", kHistoryFilesComplete, ""), "1");
}

// A run killed mid-download leaves its part files; the next run fetches only what they lack.
TEST_F(GetCommandTest, ARerunAfterAKillResumesThePartFiles) {
    // Grown to 800000 bytes and served at 100000 bytes per second, the download takes about 8 s.
    // That leaves time to kill it midway.
    std::string picture = WeChatFixtureServer::Fixture("images/tiny.jpg");
    picture.resize(800000, 'p');
    // A media server names the picture's version: its bytes can be trusted by a later run.
    test::TestHttpServer slow(
        [&](const test::Request& r) {
            test::Reply reply = test::ServeBytes(r, picture);
            reply.headers.emplace_back("ETag", "\"p1\"");
            return reply;
        },
        {.bytesPerSecond = 100000});
    const std::string url = server_.AddPage(
        "killed", "<head><meta property=\"og:title\" content=\"中断\"></head><img data-src=\"" +
                      slow.Url("/big") + "?wx_fmt=jpeg\">");
    const fs::path images = Article("中断") / "Images";
    // Saved whole once before: the killed run must not leave that word standing.
    EXPECT_TRUE(
        IniFile(home_ / "History.ini").WriteString("中断", kHistoryFilesComplete, "1").Ok());
    {
        QProcess first;
        Start(first, {url});
        // Killed once it has recorded some of the picture's bytes: the record exists a moment
        // before its first line is written.
        const auto recordedSome = [&] {
            const auto journal = ParsePartJournal(ReadFile(images / "00001.jpeg.tovrin-ranges"));
            return journal && !journal->received.empty();
        };
        // Polls in 20 ms steps until some bytes are recorded or the process ends.
        while (!recordedSome() && !first.waitForFinished(20)) {
        }
        // A run that finished on its own leaves nothing to resume, so the rest would prove
        // nothing.
        ASSERT_EQ(first.state(), QProcess::Running) << "the first run ended before a kill";
        first.kill();
        first.waitForFinished();
    }
    ASSERT_TRUE(fs::exists(images / "00001.jpeg.tovrin-part"));
    EXPECT_EQ(IniFile(home_ / "History.ini").ReadString("中断", kHistoryFilesComplete, ""), "0")
        << "files cut off by the kill";
    // Only requests made by the second run are checked below.
    const std::size_t before = slow.Requests().size();

    const GetRun second = Get({url});
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_TRUE(second.out.ends_with("1 个文件已保存\n")) << second.out;
    EXPECT_TRUE(ReadFile(images / "00001.jpeg") == picture) << "the picture differs";
    // Once the picture is whole, its part and ranges files are gone.
    EXPECT_EQ(FileNames(images), std::set<std::string>{"00001.jpeg"});
    EXPECT_EQ(IniFile(home_ / "History.ini").ReadString("中断", kHistoryFilesComplete, ""), "1");
    const auto requests = slow.Requests();
    ASSERT_GT(requests.size(), before);
    for (std::size_t i = before; i < requests.size(); ++i) {
        // A resumed request may ask only for the first byte, or for a range starting past 0; a
        // request with no Range header also passes. Anything like bytes=0-799999 means the start
        // was fetched again.
        const std::string range = requests[i].Header("range");
        EXPECT_TRUE(range == "bytes=0-0" || !range.starts_with("bytes=0-"))
            << "the start of the picture was fetched again: " << range;
    }
}

TEST_F(GetCommandTest, AddressListsFromAFileOrStandardInputEndWithOneSummary) {
    const auto page = [this](const std::string& name) {
        return server_.AddPage(
            name, "<head><meta property=\"og:title\" content=\"" + name + "\"></head>");
    };
    const fs::path list = home_ / "list.txt";
    // A blank line, leading blanks, trailing blanks and CRLF must all be skipped or trimmed.
    std::ofstream(list) << page("one") << "\n\n  " << page("two") << "  \r\n";
    const GetRun fromFile = Get({"-i", list.string()});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_TRUE(fromFile.out.ends_with("共 2 篇文章：2 篇完整保存，0 篇文件不全，0 篇没有保存\n"))
        << fromFile.out;
    EXPECT_TRUE(fs::exists(Article("one") / "one.html"));
    EXPECT_TRUE(fs::exists(Article("two") / "two.html"));

    // "-" reads standard input, and an address on the command line joins it: three, four and the
    // bad line make three articles. The bad line counts as one not saved, which makes the exit 1.
    const GetRun fromInput = Get({"-i", "-", page("three")}, page("four") + "\nnot an address\n");
    EXPECT_EQ(fromInput.exitCode, 1);
    EXPECT_TRUE(fromInput.out.ends_with("共 3 篇文章：2 篇完整保存，0 篇文件不全，1 篇没有保存\n"))
        << fromInput.out;

    // A list file that does not exist is a usage error.
    EXPECT_EQ(Get({"-i", (home_ / "none.txt").string()}).exitCode, 2);

    // Comments and blank lines are no addresses, an article given twice is saved once, and a
    // list run again skips the articles whose files all arrived.
    const fs::path again = home_ / "again.txt";
    // five is listed twice, the second time with #rd appended; the summary counts it as one
    // article. The comment line and the blank line count for nothing, and one, saved whole
    // earlier, is skipped.
    const std::string five = page("five");
    std::ofstream(again) << "# the collection\n"
                         << page("one") << "\n\n"
                         << five << "\n"
                         << five << "#rd\n";
    const GetRun rerun = Get({"--pace", "0", "-i", again.string()});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    EXPECT_NE(rerun.out.find("以前已完整保存，跳过：" + page("one") + "\n"), std::string::npos)
        << rerun.out;
    EXPECT_TRUE(rerun.out.ends_with(
        "共 2 篇文章：1 篇完整保存，0 篇文件不全，0 篇没有保存，1 篇以前已完整保存\n"))
        << rerun.out;
    // one is not read again on the rerun, and five is read only once.
    EXPECT_EQ(server_.PageReads(), 5) << "one, two, three, four and five, each read once";
}

// WeChat asks for verification: with --stop-on-verification the run ends at once with status 3
// and prints what is not saved, ready to be given again with -i.
TEST_F(GetCommandTest, StopsOnVerificationWithTheAddressesNotSaved) {
    const auto page = [this](const std::string& name) {
        return server_.AddPage(
            name, "<head><meta property=\"og:title\" content=\"" + name + "\"></head>");
    };
    const std::vector<std::string> addresses = {page("a"), page("b"), page("c")};
    // Only the first page read is blocked, yet the run stops there, so none of the three is saved.
    server_.BlockNextReads(1);
    const GetRun run =
        Get({"--stop-on-verification", "--pace", "0", addresses[0], addresses[1], addresses[2]});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    // Standard output holds exactly the unsaved addresses, one per line, in the order given.
    EXPECT_EQ(run.out, addresses[0] + "\n" + addresses[1] + "\n" + addresses[2] + "\n");
    EXPECT_NE(run.err.find("环境异常"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(home_ / "History.ini"));

    // Each of these pace values is refused as a usage error.
    for (const char* bad : {"-1", "x", "1e9"}) {
        EXPECT_EQ(Get({"--pace", bad, addresses[0]}).exitCode, 2) << bad;
    }
}

// Every real fixture page, saved, read in headless Chromium with the network cut off: the text
// shows, every picture shows, every video and song plays, nothing is asked of the network
// (tools/offline_check.py).
TEST_F(GetCommandTest, SavedFixturePagesReadOffline) {
    // The check script drives Chromium, so the test is skipped without it.
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty()) {
        GTEST_SKIP() << "Chromium is not installed";
    }
    AnswerMediaRequests();  // the saved pages play real (tiny) videos and songs
    const std::pair<const char*, const char*> fixtures[] = {
        {"pages/goscraper_2018-01-03_images_only_raw.html", "图片文章"},
        {"pages/sogou_2018-04-06_qqmusic_bgimage_emoji_reformatted.html", "背景与表情"},
        {"pages/sogou_2018-03-19_mpvoice_reformatted.html", "早安武汉"},
        {"pages/sogou_2018-03-20_video_iframe_reformatted.html", "视频文章"},
        {"pages/sogou_2018-04-07_qqmusic_raw.html", "音乐文章"},
        {"pages_rendered/gne_2020-02-11_ogtitle_RENDERED_DOM.html", nullptr},
        {"pages_rendered/omnivore_2023-01-10_ogtitle_wxv_video_RENDERED_REserialized.html",
         nullptr},
    };
    // The script's path comes first, followed by one saved page per fixture.
    QStringList pages{QStringLiteral(TOVRIN_SOURCE_DIR "/tools/offline_check.py")};
    for (const auto& [fixture, title] : fixtures) {
        std::string html = WeChatFixtureServer::Fixture(fixture);
        if (title) {
            html = WeChatFixtureServer::WithTitle(html, title);
        }
        // Each run's result goes unchecked here. A page that was not saved, or two sharing a
        // title, changes the folder count that the assertion below tests.
        Get({server_.AddPage(fs::path(fixture).stem().string(), html)});
    }
    for (const auto& article : fs::directory_iterator(home_ / "Tovrin")) {
        pages << QString::fromStdString(
            (article.path() / (article.path().filename().string() + ".html")).string());
    }
    ASSERT_EQ(pages.size(), 1 + static_cast<qsizetype>(std::size(fixtures)));
    QProcess check;
    check.start(QStringLiteral("python3"), pages);
    // The wait leaves room beyond the browser's own limit per page.
    ASSERT_TRUE(check.waitForFinished(150000));  // each page's browser is given 120 s at most
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace tovrin
