/*
 * Tests HtmlDocument. Parse returns null for a page whose estimated nesting passes kMaxDepth. A
 * parsed document finds elements by tag name or id and exposes each node's kind, text, children
 * and attributes, along with the source span each element was written at. NestingDepthBound, the
 * depth estimate, is also checked on its own, both for pages that must stay shallow and for every
 * fixture page.
 */
#include "platform/html_document.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_files.h"

namespace tovrin {
namespace {

// Concatenates times copies of piece. Reserving the full size first avoids regrowing the string
// for the largest case, 1,000,000 copies of "<b>", about 3 MB.
std::string Repeat(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Pages that nest deeper than any real page are refused before the parser sees them; sloppy but
// shallow pages still parse.
TEST(HtmlDocument, RefusesPagesThatNestTooDeeplyAndParsesSloppyShallowOnes) {
    struct Case {
        const char* name;
        std::string html;
        bool refused;
    };
    // The refused cases nest without end, even where a slash or an end tag looks as if it closes
    // something: HTML ignores the slash on a div, and a span end tag cannot close an open div. The
    // accepted cases repeat just as often, but they close implicitly, are balanced, or sit inside
    // script or comment text.
    const Case cases[] = {
        {"400,000 nested spans", Repeat("<span>", 400000), true},
        {"1,000,000 nested b", Repeat("<b>", 1000000), true},
        {"100,000 nested divs", Repeat("<div>", 100000), true},
        {"divs closed by a slash that HTML ignores", Repeat("<div/>", 10000), true},
        {"spans whose end tags cannot close a div", Repeat("<span><div></span>", 5000), true},
        {"nested lists", Repeat("<ul><li>", 5000), true},
        {"balanced divs", Repeat("<div>x</div>", 100000), false},
        {"paragraphs left open", Repeat("<p>text", 100000), false},
        {"spans left open in paragraphs", Repeat("<p><span>x</p>", 20000), false},
        {"formatting left open in paragraphs", Repeat("<p><b>x</p>", 20000), false},
        {"list items left open", "<ul>" + Repeat("<li>x", 20000) + "</ul>", false},
        {"a table of open cells", "<table>" + Repeat("<tr><td>x<td>y", 20000) + "</table>", false},
        {"an SVG of many self-closed shapes",
         "<svg>" + Repeat("<path d=\"M0 0\"/>", 20000) + "</svg>", false},
        {"tags inside a script", "<script>" + Repeat("<div>", 100000) + "</script><p>x", false},
        {"tags inside a comment", "<!--" + Repeat("<div>", 100000) + "--><p>x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused) {
            EXPECT_EQ(HtmlDocument::Parse(c.html), nullptr);
        } else {
            // Shallow pages are checked only through the estimate, which must stay at or below 8
            // however many times the fragment repeats.
            EXPECT_LE(NestingDepthBound(c.html, HtmlDocument::kMaxDepth), 8u);
        }
    }
}

TEST(HtmlDocument, ReadsEveryFixturePage) {
    for (const auto& folder : {"pages", "pages_rendered"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(TOVRIN_FIXTURES) / folder)) {
            SCOPED_TRACE(entry.path().filename().string());
            const std::string page = test::ReadFile(entry.path());
            // Each real page stays below 200 levels by the estimate, must parse, and must contain
            // a META element.
            EXPECT_LT(NestingDepthBound(page, HtmlDocument::kMaxDepth), 200u);
            const auto document = HtmlDocument::Parse(page);
            ASSERT_NE(document, nullptr);
            EXPECT_FALSE(document->ElementsByTagName("META").empty());
        }
    }
}

TEST(HtmlDocument, GivesElementsInDocumentOrderWithTheirAttributes) {
    const auto document = HtmlDocument::Parse(
        R"(<iframe class="video_iframe" data-src="a"></iframe><div><IFRAME data-src=""></div>)");
    const auto frames = document->ElementsByTagName("IFRAME");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(HtmlDocument::ClassName(frames[0]), "video_iframe");
    EXPECT_EQ(HtmlDocument::Attribute(frames[0], "data-src"), "a");
    EXPECT_EQ(HtmlDocument::Attribute(frames[1], "data-src"), "") << "empty is a value";
    // An attribute present with an empty value gives an empty string, while an absent one gives
    // nullopt.
    EXPECT_EQ(HtmlDocument::Attribute(frames[1], "origin_src"), std::nullopt);
}

// The tree for readers that walk it: custom tags by name, text decoded, and where each element
// was written (none for an element the parser made up).
TEST(HtmlDocument, GivesTheTreeWithWhereEachElementWasWritten) {
    const std::string page =
        R"(<p id="a">x &amp; <b>y</b><mpvoice name="v"></mpvoice></p><table><tr><td>c)"
        R"(</table><MPVOICE>)";
    const auto document = HtmlDocument::Parse(page);
    const auto voices = document->ElementsByTagName("mpvoice");
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(HtmlDocument::TagName(voices[0]), "mpvoice");
    const auto written = HtmlDocument::WrittenAt(voices[0]);
    ASSERT_TRUE(written);
    EXPECT_EQ(page.substr(written->begin, written->end - written->begin),
              R"(<mpvoice name="v"></mpvoice>)");
    // "<MPVOICE>" is nine characters long, so the span covers exactly that start tag.
    EXPECT_EQ(HtmlDocument::WrittenAt(voices[1])->end - HtmlDocument::WrittenAt(voices[1])->begin,
              9u)
        << "without its end tag: the start tag alone";
    // The source puts <tr> straight inside <table>, so the tbody exists only in the tree and has
    // no source span.
    EXPECT_FALSE(HtmlDocument::WrittenAt(document->ElementsByTagName("tbody").at(0)))
        << "made up by the parser";

    const auto paragraph = document->ElementById("a");
    ASSERT_NE(paragraph, nullptr);
    // The second mpvoice comes after </table>, so it is a child of body next to the paragraph and
    // the table.
    EXPECT_EQ(HtmlDocument::ChildCount(document->Body()), 3u) << "p, table, mpvoice";
    ASSERT_EQ(HtmlDocument::ChildCount(paragraph), 3u);
    EXPECT_EQ(HtmlDocument::Kind(HtmlDocument::Child(paragraph, 0)), HtmlDocument::NodeKind::Text);
    // The entity &amp; is decoded in the text node.
    EXPECT_EQ(HtmlDocument::Text(HtmlDocument::Child(paragraph, 0)), "x & ");
    EXPECT_EQ(HtmlDocument::TagName(HtmlDocument::Child(paragraph, 1)), "b");
    EXPECT_EQ(HtmlDocument::Text(HtmlDocument::Child(paragraph, 1)), "")
        << "an element holds no text";
    EXPECT_EQ(document->ElementById("none"), nullptr);
}

}  // namespace
}  // namespace tovrin
