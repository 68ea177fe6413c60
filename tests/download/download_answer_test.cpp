/*
 * Pins how a download judges server answers. ParseContentRange turns a Content-Range value into a
 * half-open byte range and a total size, either of which may be absent. ReadRangeAnswer and
 * ReadWholeAnswer combine the status, that range, the body length, the range asked for and any
 * size already known into one verdict: accept a piece, take the whole file, ask for the whole
 * file, retry, fail, or report a changed size.
 */
#include "download/download_answer.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(ParseContentRange, ReadsWellFormedValuesAndRejectsTheRest) {
    struct Case {
        const char* value;
        std::optional<ContentRange> expected;
    };
    const Case cases[] = {
        {"bytes 0-99/1000", ContentRange{ByteRange{0, 100}, 1000}},
        {"bytes 10-10/*", ContentRange{ByteRange{10, 11}, std::nullopt}},
        {"bytes */1000", ContentRange{std::nullopt, 1000}},
        {"bytes 5-4/1000", std::nullopt},     // ends before it begins
        {"bytes 0-1000/1000", std::nullopt},  // past the stated size
        {"bytes 0-/1000", std::nullopt},
        {"bytes -5/1000", std::nullopt},
        {"bytes 0-99", std::nullopt},
        {"items 0-99/1000", std::nullopt},
        {"bytes 0-99/12x", std::nullopt},
        {"bytes 0-99/99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseContentRange(c.value), c.expected) << c.value;
    }
}

// A piece must start at the asked begin and have a total. A longer piece is clipped to the asked
// end, and a total that differs from a known size wins over everything. 416 with a total accepts
// the empty range {100, 100}. 200 counts as the whole file only when asked from byte 0. 503 and
// 429 retry, and 404 fails.
TEST(ReadRangeAnswer, AcceptsWhatBelongsInTheFileAndNothingElse) {
    using V = AnswerVerdict;
    const ByteRange asked{100, 200};
    const auto range = [](std::uint64_t b, std::uint64_t e, std::uint64_t size) {
        return ContentRange{ByteRange{b, e}, size};
    };
    struct Case {
        const char* name;
        long status;
        std::optional<ContentRange> contentRange;
        std::optional<std::uint64_t> length;
        ByteRange asked;
        std::optional<std::uint64_t> known;
        AnswerVerdict expected;
    };
    const Case cases[] = {
        {"exactly as asked",
         206,
         range(100, 200, 1000),
         100,
         asked,
         {},
         {V::Accept, {100, 200}, 1000}},
        {"a shorter piece",
         206,
         range(100, 150, 1000),
         50,
         asked,
         1000,
         {V::Accept, {100, 150}, 1000}},
        {"a longer piece is cut",
         206,
         range(100, 300, 1000),
         200,
         asked,
         {},
         {V::Accept, {100, 200}, 1000}},
        {"another piece", 206, range(0, 100, 1000), 100, asked, {}, {V::NeedWhole}},
        {"no Content-Range", 206, std::nullopt, 100, asked, {}, {V::NeedWhole}},
        {"no total size",
         206,
         ContentRange{ByteRange{100, 200}, std::nullopt},
         100,
         asked,
         {},
         {V::NeedWhole}},
        {"the size changed", 206, range(100, 200, 999), 100, asked, 1000, {V::SizeChanged}},
        {"200 from byte 0", 200, std::nullopt, 1000, {0, 32}, {}, {V::WholeFile, {}, 1000}},
        {"200 from byte 0, size changed", 200, std::nullopt, 999, {0, 32}, 1000, {V::SizeChanged}},
        {"200 elsewhere", 200, std::nullopt, 1000, asked, {}, {V::NeedWhole}},
        {"416 past the end",
         416,
         ContentRange{std::nullopt, 50},
         {},
         asked,
         {},
         {V::Accept, {100, 100}, 50}},
        {"416 with another size",
         416,
         ContentRange{std::nullopt, 50},
         {},
         asked,
         60,
         {V::SizeChanged}},
        {"416 without a size", 416, std::nullopt, {}, asked, {}, {V::NeedWhole}},
        {"503", 503, std::nullopt, {}, asked, {}, {V::Retry}},
        {"429", 429, std::nullopt, {}, asked, {}, {V::Retry}},
        {"404", 404, std::nullopt, {}, asked, {}, {V::Fail}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadRangeAnswer(c.status, c.contentRange, c.length, c.asked, c.known), c.expected)
            << c.name;
    }
    // Without a range, 200 takes the whole file unless its length differs from a known size. 500
    // retries and 403 fails.
    EXPECT_EQ(ReadWholeAnswer(200, 10, {}), (V{V::WholeFile, {}, 10}));
    EXPECT_EQ(ReadWholeAnswer(200, 10, 11), (V{V::SizeChanged}));
    EXPECT_EQ(ReadWholeAnswer(500, {}, {}), (V{V::Retry}));
    EXPECT_EQ(ReadWholeAnswer(403, {}, {}), (V{V::Fail}));
}

}  // namespace
}  // namespace tovrin
