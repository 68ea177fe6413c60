/*
 * Pins the byte-level string helpers that work on downloaded pages and addresses: cutting and
 * splitting text, replacing several patterns, cleaning names and addresses, and checking or
 * cutting UTF-8. Most tests are tables of input and expected output, checked in a loop with the
 * input printed on failure. One test runs three helpers on an 8 MiB page to catch quadratic work.
 */
#include "common/text_helpers.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using L = StringList;

// Each piece runs from a start marker to the next end marker, both included, and the search
// resumes after that end. So "[[1]]" gives only "[[1]". A start with no end after it is dropped,
// and an empty start marker gives nothing.
TEST(ExtractBetween, GivesNonOverlappingPiecesWithTheirMarkers) {
    struct Case {
        const char* text;
        const char* start;
        const char* end;
        L expected;
    };
    const Case cases[] = {
        {"x[1]y[2]z", "[", "]", {"[1]", "[2]"}},
        {"a&vid=x1&b", "&vid=", "&", {"&vid=x1&"}},
        {"a&vid=x1", "&vid=", "&", {}},
        {"[[1]]", "[", "]", {"[[1]"}},
        {"abc", "", "c", {}},
        {"<b>文</b><b>字</b>", "<b>", "</b>", {"<b>文</b>", "<b>字</b>"}},
        {"AbA", "a", "b", {}},  // case-sensitive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractBetween(c.text, c.start, c.end), c.expected) << c.text;
    }
}

// Empty text gives one empty piece, a trailing delimiter gives a trailing empty piece, and an
// empty delimiter returns the text whole.
TEST(SplitByDelimiter, SplitsOneCharacterWide) {
    struct Case {
        const char* text;
        const char* delimiter;
        L expected;
    };
    const Case cases[] = {
        {"a b  c", " ", {"a", "b", "", "c"}},
        {"", " ", {""}},
        {"a,b,", ",", {"a", "b", ""}},
        {"a--b", "--", {"a", "-b"}},     // the rest of a longer delimiter begins the next piece
        {"甲、乙", "、", {"甲", "乙"}},  // one character, not one byte
        {"abc", "", {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitByDelimiter(c.text, c.delimiter), c.expected) << c.text;
    }
}

// Empty text gives no pieces at all, unlike SplitByDelimiter. Otherwise n separators give n+1
// pieces, with empty ones kept at the ends and between adjacent separators.
TEST(SplitIntoList, GivesOneMorePieceThanSeparators) {
    struct Case {
        std::string text;
        std::string separator;
        L expected;
    };
    const Case cases[] = {
        {"\"a\"", "\"", {"", "a", ""}},
        {"", "\"", {}},
        {"abc", "\"", {"abc"}},
        {"src=\"http://x\" alt=\"\"", "\"", {"src=", "http://x", " alt=", "", ""}},
        {"a<>b<", "<>", {"a", "b<"}},
        {"aaab", "aab", {"a", ""}},  // an occurrence after a broken-off partial one is found
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitIntoList(c.text, c.separator), c.expected) << c.text;
    }
}

// Each pattern is applied to the result of the ones before it, so "&amp;lt;" becomes "&lt;" and
// then "<". Within one pattern, matches are taken left to right without overlap: "aaa" becomes
// "ba" by "aa", then "bb" by "a". An empty pattern changes nothing.
TEST(ReplaceMany, AppliesPatternsInTurn) {
    struct Case {
        const char* text;
        std::vector<std::string_view> patterns;
        std::vector<std::string_view> replacements;
        bool ignoreCase;
        const char* expected;
    };
    const Case cases[] = {
        {"aaa", {"aa", "a"}, {"b", "b"}, false, "bb"},
        {"AbAB", {"ab"}, {"x"}, true, "xx"},
        {"AbAB", {"ab"}, {"x"}, false, "AbAB"},
        {"abc", {"a", "b"}, {"1"}, false, "1c"},  // a missing replacement is empty
        {"abc", {""}, {"z"}, false, "abc"},
        {"aa", {"a"}, {"aa"}, false, "aaaa"},  // inserted text is not scanned again
        {"&amp;lt;", {"&amp;", "&lt;"}, {"&", "<"}, false, "<"},
        {"文字WX文字", {"wx"}, {"-"}, true, "文字-文字"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceMany(c.text, c.patterns, c.replacements, c.ignoreCase), c.expected)
            << c.text;
    }
}

TEST(SafeFileName, RemovesCharactersUnusableInFileNames) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const auto& c : {Case{"2.0", "20"}, Case{"A/B", "AB"}, Case{"...", ""},
                          Case{"a\\b/c:d*e?f\"g<h>i|j.k", "abcdefghijk"},
                          Case{" 标题 Title ", " 标题 Title "}, Case{"🚀.. ok", "🚀 ok"}}) {
        EXPECT_EQ(SafeFileName(c.text), c.expected) << c.text;
    }
}

TEST(CleanJsonUrl, RemovesMarkersAndEscapes) {
    EXPECT_EQ(CleanJsonUrl(R"( "url":"http:\/\/a.b\/c?x=1\u0026y=2"  )", "\"url\":\"", "\""),
              "http://a.b/c?x=1&y=2");
    EXPECT_EQ(CleanJsonUrl("SONG_PLAY_URL:http:\\/\\/x U0026", "song_play_url:", ""), "http://x &");
}

// The counter is padded to five digits and never cut, as 123456 shows. The format is the value
// after the first '=' up to '&', so "tp=webp&wx_fmt=png" gives webp. An unknown format becomes
// jpg, no wx_fmt gives an empty name, and wx_fmt with no '=' gives an empty format.
TEST(ImageFileName, NumbersAndTakesTheFormatAfterTheFirstEquals) {
    struct Case {
        int counter;
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        {1, "https://mmbiz.qpic.cn/mmbiz_jpg/abc/640?wx_fmt=jpeg", "00001.jpeg"},
        {12, "https://mmbiz.qpic.cn/mmbiz_png/abc/640?wx_fmt=png&tp=webp&wxfrom=5", "00012.png"},
        {3, "https://mmbiz.qpic.cn/abc/0?wx_fmt=other", "00003.jpg"},
        {4, "https://mmbiz.qpic.cn/abc/640?tp=webp&wx_fmt=png", "00004.webp"},
        {123456, "http://x/?wx_fmt=gif", "123456.gif"},
        {5, "http://x/a.png", ""},
        {6, "http://x/wx_fmt", "00006."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageFileName(c.counter, c.address), c.expected) << c.address;
    }
}

// Leading blanks are skipped, and a space also separates items. Adjacent delimiters keep an empty
// item between them. A double-quoted item is read whole, with "" standing for one quote. Empty
// text gives no items.
TEST(DelimitedSplit, SplitsAddressesAndQuotedItems) {
    EXPECT_EQ(DelimitedSplit("https://a/b", '/'), (L{"https:", "", "a", "b"}));
    EXPECT_EQ(DelimitedSplit("a/", '/'), (L{"a", ""}));
    EXPECT_EQ(DelimitedSplit("  a b/c", '/'), (L{"a", "b", "c"}));
    EXPECT_EQ(DelimitedSplit("\"x/y\"\"z\"/w", '/'), (L{"x/y\"z", "w"}));
    EXPECT_EQ(DelimitedSplit("'open", '\''), (L{"", "open"}));
    EXPECT_EQ(DelimitedSplit("", '/'), L{});
}

// LastSegmentBeforeQuery takes the path piece just before the last '?', so "b?x=1/c.mp4?y=2/d"
// gives c.mp4. An address with no '?' gives empty text.
TEST(AddressSegments, LastItemAndLastQueryItem) {
    EXPECT_EQ(LastPathSegment("http://v.qq.com/x/page/abc.html"), "abc.html");
    EXPECT_EQ(LastPathSegment("http://v.qq.com/x/page/"), "");
    EXPECT_EQ(LastPathSegment(""), "");
    EXPECT_EQ(LastSegmentBeforeQuery("http://a/b/c.mp4?x=1"), "c.mp4");
    EXPECT_EQ(LastSegmentBeforeQuery("http://a/b?x=1/c.mp4?y=2/d"), "c.mp4");
    EXPECT_EQ(LastSegmentBeforeQuery("http://a/b/c.mp4"), "");
}

// The check ignores case and surrounding blanks and needs an http or https scheme. The host text
// may appear anywhere after the scheme, so a local address with the video host in its path also
// counts.
TEST(IsArticleUrl, NeedsHttpAndAWeChatOrTencentVideoHost) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"https://mp.weixin.qq.com/s/abc", true},
        {"  HTTPS://MP.WEIXIN.QQ.COM/S/ABC \r\n", true},
        {"mp.weixin.qq.com/s/abc", false},
        {"ftp://mp.weixin.qq.com/s/abc", false},
        {"http://v.qq.com/x/page/abc.html", true},
        {"http://127.0.0.1:8080/v.qq.com/x/page/abc.html", true},
        {"https://example.com/article", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsArticleUrl(c.text), c.expected) << c.text;
    }
}

// Keys ignore the scheme, host case, fragment, surrounding blanks, query order and extra items
// such as chksm and scene. They keep the values of __biz, mid, idx and sn, and the case of the
// path.
TEST(ArticleAddressKey, TellsTheSameArticleByWhatNamesIt) {
    const std::string key =
        ArticleAddressKey("https://mp.weixin.qq.com/s?__biz=M&mid=1&idx=2&sn=s");
    for (const char* same : {
             "http://MP.weixin.qq.com/s?__biz=M&mid=1&idx=2&sn=s#rd",
             " https://mp.weixin.qq.com/s?sn=s&idx=2&mid=1&__biz=M&chksm=c&scene=27\r\n",
         }) {
        EXPECT_EQ(ArticleAddressKey(same), key) << same;
    }
    for (const char* other : {
             "https://mp.weixin.qq.com/s?__biz=M&mid=1&idx=3&sn=s",
             "https://mp.weixin.qq.com/s/abc",
             "https://mp.weixin.qq.com/s/ABC",
         }) {
        EXPECT_NE(ArticleAddressKey(other), key) << other;
    }
    EXPECT_EQ(ArticleAddressKey("https://mp.weixin.qq.com/s/abc#wechat_redirect"),
              ArticleAddressKey("https://mp.weixin.qq.com/s/abc"));
    EXPECT_NE(ArticleAddressKey("https://mp.weixin.qq.com/s/abc"),
              ArticleAddressKey("https://mp.weixin.qq.com/s/ABC"))
        << "a path's case is its own";
    // Any run of spaces, tabs, CR or LF separates pieces, and no empty piece is produced.
    EXPECT_EQ(SplitBlanks(" a\tb\r\n\nc "), (StringList{"a", "b", "c"}));
}

// SanitizeUtf8 cuts the text at the first NUL and turns a malformed byte into U+FFFD (EF BF BD).
// IsValidUtf8, by contrast, accepts an embedded NUL, as the last case below shows.
TEST(Utf8, KeepsEmojiAndReplacesOnlyMalformedSequences) {
    EXPECT_EQ(SanitizeUtf8("标题 🚀"), "标题 🚀");
    EXPECT_EQ(SanitizeUtf8(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(SanitizeUtf8("a\xFF"
                           "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(SanitizeUtf8(""), "");

    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"中文 and emoji 😀👍🏻", true},
        {"\xC3\x28", false},          // broken two-byte sequence
        {"\xE4\xB8", false},          // cut short at the end
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", true},   // U+1F600
        {"\xE9\xA1\xB5\xCF", false},  // GBK bytes
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
    }
}

TEST(TextHelpers, StayLinearOnLargePages) {
    // Quadratic work would take minutes here; linear work takes milliseconds.
    const std::string page(8 << 20, '"');
    EXPECT_EQ(SplitIntoList(page, "\"").size(), page.size() + 1);
    EXPECT_EQ(ReplaceMany(page, {"\""}, {"'"}, true).size(), page.size());
    // Quotes pair up as start and end markers, so 8 MiB of quotes give half as many pieces.
    EXPECT_EQ(ExtractBetween(page, "\"", "\"").size(), page.size() / 2);
}

// Cuts to at most maxBytes without splitting a valid character: "文章" is 6 bytes, so 4 keeps only
// the first 3-byte character. Malformed bytes count one each, so a lone lead byte followed by 300
// continuation bytes is cut at exactly 200.
TEST(CutUtf8, CutsBetweenCharactersAndMalformedTextWhereAsked) {
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"文章", 4, "文"},  // the second character would be split
        {"文章", 6, "文章"},
        {"a😀", 4, "a"},  // four bytes from the second on
        {"a😀", 5, "a😀"},
        {"\xC3" + std::string(300, '\xAE'), 200, "\xC3" + std::string(199, '\xAE')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CutUtf8(c.text, c.maxBytes), c.expected) << c.text.size();
    }
}

}  // namespace
}  // namespace tovrin
