#include "download/part_journal.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

const std::string kHeader = "tovrin-part 1\nhttp://h/a.jpg\n1000\n\"v1\"\n";

TEST(PartJournal, ReadsBackWhatWasWrittenAndTheLastWholeLine) {
    const auto header = PartJournalHeader("http://h/a.jpg", 1000, "\"v1\"");
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, kHeader);
    const std::string text = *header + PartJournalLine({{0, 100}}) +
                             PartJournalLine({{0, 200}, {500, 600}}) + "0 300 500 7";
    const PartJournal expected{"http://h/a.jpg", 1000, "\"v1\"", {{0, 200}, {500, 600}}};
    EXPECT_EQ(ParsePartJournal(text), expected) << "a line cut off by a kill is left out";

    EXPECT_FALSE(PartJournalHeader("http://h/a\nb", 1, ""));
    EXPECT_FALSE(PartJournalHeader("http://h/a", 1, "Mon,\r\n 1 Jan"));
}

TEST(PartJournal, RecordsThatDoNotHoldTogetherAreNotTrusted) {
    const std::pair<const char*, std::string> cases[] = {
        {"no line yet", kHeader},
        {"nothing received", kHeader + "\n"},
        {"header cut off", "tovrin-part 1\nhttp://h/a.jpg\n10"},
        {"another format", "tovrin-part 2\nhttp://h/a.jpg\n1000\n\n0 10\n"},
        {"no address", "tovrin-part 1\n\n1000\n\n0 10\n"},
        {"size not a number", "tovrin-part 1\nhttp://h/a.jpg\n1e3\n\n0 10\n"},
        {"past the size", kHeader + "0 1001\n"},
        {"empty range", kHeader + "5 5\n"},
        {"out of order", kHeader + "500 600 0 100\n"},
        {"touching", kHeader + "0 100 100 200\n"},
        {"odd count", kHeader + "0 100 200\n"},
        {"stray blank", kHeader + "0 100 \n"},
        {"double blank", kHeader + "0  100\n"},
        {"negative", kHeader + "-1 100\n"},
        {"a later line garbled", kHeader + "0 100\n0 1x0\n"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_FALSE(ParsePartJournal(text)) << name;
    }
}

}  // namespace
}  // namespace tovrin
