/*
 * Checks the round trip of the part journal: PartJournalHeader builds a text header,
 * PartJournalLine turns byte ranges with their checksums into one line, and ParsePartJournal reads
 * the whole text back. The parser takes the header and the last whole line, and refuses any record
 * that does not hold together. That includes a cut-off header, the older format tag, an empty
 * field, a range past the size, ranges out of order or touching, and a checksum that is not eight
 * hex digits.
 */
#include "download/part_journal.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

const std::string kHeader = "tovrin-part 2\nhttp://h/a.jpg\n1000\n\"v1\"\nrun 1\n";

TEST(PartJournal, ReadsBackWhatWasWrittenAndTheLastWholeLine) {
    const auto header = PartJournalHeader("http://h/a.jpg", 1000, "\"v1\"", "run 1");
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, kHeader);
    // The last line has no newline, as when a write is cut off. ParsePartJournal must drop it and
    // keep the second line whole, replacing the first rather than merging with it.
    const std::string text = *header + PartJournalLine({{{0, 100}, 0xabcdef01}}) +
                             PartJournalLine({{{0, 200}, 7}, {{500, 600}, 0xffffffff}}) +
                             "0 300 00000001 500 7";
    // Each range is written as start, end and an eight-digit zero-padded hex checksum, with ranges
    // separated by single spaces and a newline at the end.
    EXPECT_EQ(PartJournalLine({{{0, 200}, 7}}), "0 200 00000007\n");
    const PartJournal expected{
        "http://h/a.jpg", 1000, "\"v1\"", "run 1", {{{0, 200}, 7}, {{500, 600}, 0xffffffff}}};
    EXPECT_EQ(ParsePartJournal(text), expected) << "a line cut off by a kill is left out";

    // A newline or CR inside the address or validator would split the line-based header, so
    // PartJournalHeader returns nothing.
    EXPECT_FALSE(PartJournalHeader("http://h/a\nb", 1, "\"v\"", "run 1"));
    EXPECT_FALSE(PartJournalHeader("http://h/a", 1, "Mon,\r\n 1 Jan", "run 1"));
    EXPECT_TRUE(PartJournalHeader("http://h/a", 1, "", "run 1")) << "for this run's own use";
}

TEST(PartJournal, RecordsThatDoNotHoldTogetherAreNotTrusted) {
    // Each text must make ParsePartJournal return nothing. The name is printed when one is
    // accepted.
    const std::pair<const char*, std::string> cases[] = {
        {"no line yet", kHeader},
        {"nothing received", kHeader + "\n"},
        {"header cut off", "tovrin-part 2\nhttp://h/a.jpg\n10"},
        {"the first format, without checksums",
         "tovrin-part 1\nhttp://h/a.jpg\n1000\n\"v\"\n0 10\n"},
        {"no validator", "tovrin-part 2\nhttp://h/a.jpg\n1000\n\n0 10 00000000\n"},
        {"no address", "tovrin-part 2\n\n1000\n\"v\"\n0 10 00000000\n"},
        {"size not a number", "tovrin-part 2\nhttp://h/a.jpg\n1e3\n\"v\"\n0 10 00000000\n"},
        {"past the size", kHeader + "0 1001 00000000\n"},
        {"empty range", kHeader + "5 5 00000000\n"},
        {"out of order", kHeader + "500 600 00000000 0 100 00000000\n"},
        {"touching", kHeader + "0 100 00000000 100 200 00000000\n"},
        {"no checksum", kHeader + "0 100\n"},
        {"short checksum", kHeader + "0 100 0000000\n"},
        {"checksum not hexadecimal", kHeader + "0 100 0000000g\n"},
        {"stray blank", kHeader + "0 100 00000000 \n"},
        {"double blank", kHeader + "0  100 00000000\n"},
        {"negative", kHeader + "-1 100 00000000\n"},
        {"a later line garbled", kHeader + "0 100 00000000\n0 1x0 00000000\n"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_FALSE(ParsePartJournal(text)) << name;
    }
}

}  // namespace
}  // namespace tovrin
