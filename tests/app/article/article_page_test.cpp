#include "article/article_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "article/page_fetch.h"
#include "platform/ini_file.h"
#include "support/test_files.h"

namespace tovrin {
namespace {

// The local links of a saved page: every "Images/<name>" it holds.
std::set<std::string> LocalLinks(const std::string& page) {
    std::set<std::string> links;
    for (auto at = page.find("Images/"); at != std::string::npos;
         at = page.find("Images/", at + 1)) {
        const auto end = page.find_first_of("\"' )<>", at);
        links.insert(page.substr(at + 7, end - at - 7));
    }
    return links;
}

// On every real page: each image the queue downloads is linked, and each local link names a file
// the queue writes.
TEST(LinkImagesLocally, LinksEveryDownloadedImageAndNothingElseOnRealPages) {
    for (const auto& folder : {"pages", "pages_rendered"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(TOVRIN_FIXTURES) / folder)) {
            SCOPED_TRACE(entry.path().filename().string());
            const std::string page = DecodeArticlePage(test::ReadFile(entry.path()));
            const std::vector<QueueEntry> images = ImageEntries(page);
            std::set<std::string> files;
            for (const auto& image : images) {
                files.insert(image.fileName);
            }
            EXPECT_EQ(LocalLinks(LinkImagesLocally(page, images)), files);
        }
    }
}

TEST(LinkImagesLocally, AnAddressThatBeginsALongerOneIsReplacedOnlyWhereItStandsWhole) {
    const std::string shortUrl = "https://mmbiz.qpic.cn/a/640?wx_fmt=gif";
    const std::string longUrl = shortUrl + "&wxfrom=5&wx_lazy=1";
    const std::string page = "<img data-src=\"" + shortUrl + "\"><img data-src=\"" + longUrl +
                             "\"><i style=\"background:url(" + shortUrl + ")\"></i>" +
                             "<script>var a='" + longUrl + "';</script>";
    const std::vector<QueueEntry> images = ImageEntries(page);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(LinkImagesLocally(page, images),
              "<img src=\"Images/00001.gif\"><img src=\"Images/00002.gif\">"
              "<i style=\"background:url(Images/00001.gif)\"></i>"
              "<script>var a='Images/00002.gif';</script>");
    EXPECT_EQ(LinkImagesLocally("<img data-src=\"x\">", {}), "<img data-src=\"x\">")
        << "without images the page stays as it is";
}

// One name for the folder and the history: what a file name cannot hold, what cannot be seen,
// and blanks around it go; a title of nothing gets a name of its own per address.
TEST(ArticleFolderName, IsAOneLineNameTheFolderAndTheHistoryShare) {
    std::string emoji;
    for (int i = 0; i < 70; ++i) {
        emoji += "😀";  // four bytes each: 280 bytes
    }
    const std::pair<std::string, std::string> cases[] = {
        {"a/b:c?", "abc"},
        {"这是真的吗 ?", "这是真的吗"},
        {std::string(300, 'x'), std::string(250, 'x')},
        {emoji, emoji.substr(0, 248)},
        {"第一行\n第二行\r\n第三行", "第一行第二行第三行"},
        {"\t 前后 \t", "前后"},
        {"左\u200E右\u200F\u202E反\u202C\u2066隔\u2069", "左右反隔"},
        {"a\x7F\u0085b\u2028c\uFEFF", "abc"},
        {std::string(249, 'x') + " y", std::string(249, 'x')},  // cut at a blank: trimmed too
    };
    for (const auto& [title, name] : cases) {
        EXPECT_EQ(ArticleFolderName(title, "http://a/s/1"), name) << title;
        EXPECT_EQ(IniName(name), name) << "the history records exactly the folder's name";
    }
    const std::string blank = ArticleFolderName("  \n ", "http://a/s/1");
    EXPECT_TRUE(blank.starts_with("未命名文章 ")) << blank;
    EXPECT_EQ(ArticleFolderName("...", "http://a/s/1"), blank) << "the same address, the same name";
    EXPECT_NE(ArticleFolderName("\u200E", "http://a/s/2"), blank) << "another address, another";
}

// The offline additions go right after the real <head>, never into a comment before it, and
// images lose the cross-origin request that a browser refuses for local files.
TEST(MakeReadableOffline, AddsThePolicyAndStyleAfterTheRealHeadAndDropsCrossOrigin) {
    struct Case {
        const char* name;
        std::string page;
        std::size_t addedAt;  // where the additions must begin
    };
    const std::vector<Case> cases = {
        {"plain head", "<html><head><title>t</title></head></html>", 12},
        {"head with attributes", "<html><HEAD lang=\"zh\"><title>t</title></HEAD></html>", 22},
        {"a head in a comment first", "<!--trap<head></head>--><html><head></head></html>", 36},
        {"<header> is no head", "<body><header>h</header></body>", 0},
        {"no head, byte order mark", "\xEF\xBB\xBF<p>text</p>", 3},
    };
    for (const auto& [name, page, addedAt] : cases) {
        SCOPED_TRACE(name);
        const std::string offline = MakeReadableOffline(page);
        EXPECT_EQ(offline.find("<meta http-equiv=\"Content-Security-Policy\""), addedAt) << offline;
        EXPECT_NE(offline.find("script-src 'none'"), std::string::npos);
        EXPECT_NE(offline.find("#js_content"), std::string::npos);
    }
    EXPECT_EQ(
        MakeReadableOffline("<head></head><img src=\"Images/1.png\" crossorigin=\"anonymous\">")
            .ends_with("<img src=\"Images/1.png\">"),
        true);
}

TEST(ImageEntries, PicturesOfWeChatsImageServersWithoutAFormatTagAreIncluded) {
    const std::string page = R"(<img data-src="https://mmbiz.qpic.cn/mmbiz_jpg/abc/640">)"
                             R"(<img data-src="https://mmbiz.qpic.cn/mmbiz_png/def/0?wx_fmt=png">)"
                             R"(<img data-src="https://mmbiz.qpic.cn/mmbiz_gif/ghi/640?tp=webp">)"
                             R"(<img src="https://res.wx.qq.com/mmbizwap/zh_CN/pic.png">)"
                             R"(<img data-src="https://mmbiz.qpic.cn/mmbiz/jkl/640">)";
    const auto images = ImageEntries(page);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].fileName, "00001.jpeg");
    EXPECT_EQ(images[1].fileName, "00002.png");
    EXPECT_EQ(images[2].fileName, "00003.gif");
}

// Each placeholder of a real page whose media file the program downloads is replaced by a player
// of that file; one whose file never came stays.
TEST(LinkMediaLocally, PutsAPlayerOfTheDownloadedFileWhereEachPlaceholderStood) {
    struct Case {
        const char* fixture;
        std::vector<QueueEntry> media;
        std::vector<std::string> players;  // expected in the saved page, in order
        const char* placeholder;           // gone from the page
    };
    const std::vector<Case> cases = {
        {"pages/sogou_2018-03-19_mpvoice_reformatted.html",
         {MakeQueueEntry("http://v/1", "早安武汉3月19日.mp3", "MjM5ODAyNTcwMF8yNjUxNzg4Mzky")},
         {"<audio controls preload=\"metadata\" title=\"早安武汉3月19日\" "
          "src=\"Musics/早安武汉3月19日.mp3\"></audio>"},
         "<mpvoice"},
        // A Tencent video of two files; the id as the resolver was given it, with the rest of
        // the frame's address.
        {"pages/sogou_2018-03-20_video_iframe_reformatted.html",
         {MakeQueueEntry("http://v/1", "o0608305r9k.p701.1.mp4",
                         "o0608305r9k&width=500&height=375"),
          MakeQueueEntry("http://v/2", "o0608305r9k.p701.2.mp4",
                         "o0608305r9k&width=500&height=375")},
         {"src=\"Videos/o0608305r9k.p701.1.mp4\"></video>",
          "src=\"Videos/o0608305r9k.p701.2.mp4\"></video>"},
         "class=\"video_iframe\""},
        // A file name with blanks and marks a URL reads otherwise is encoded in the address.
        {"pages/sogou_2018-04-07_qqmusic_raw.html",
         {MakeQueueEntry("http://v/1", "你那么爱她 #1?.m4a", "00123y8J06cU1c")},
         {"src=\"Musics/你那么爱她%20%231%3F.m4a\"></audio>"},
         "<qqmusic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string page = test::ReadFile(std::filesystem::path(TOVRIN_FIXTURES) / c.fixture);
        const std::string saved = LinkMediaLocally(page, c.media);
        std::size_t at = 0;
        for (const std::string& player : c.players) {
            at = saved.find(player, at);
            ASSERT_NE(at, std::string::npos) << player;
        }
        EXPECT_EQ(saved.find(c.placeholder), std::string::npos);
        EXPECT_EQ(LinkMediaLocally(page, {MakeQueueEntry("u", "a.mp4", "other")}), page)
            << "a placeholder no file stands for stays";
    }
}

}  // namespace
}  // namespace tovrin
