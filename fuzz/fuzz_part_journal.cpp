// The record of a part file's bytes, as a kill or a full disk may leave it: any content reads
// without harm, and a record that reads lists checked ranges a part file of its size can hold.

#include "download/part_journal.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto journal = tovrin::ParsePartJournal(text)) {
        FUZZ_CHECK(!journal->received.empty());
        std::uint64_t end = 0;
        for (const auto& [range, crc] : journal->received) {
            FUZZ_CHECK(range.begin >= end && range.begin < range.end);
            end = range.end;
        }
        FUZZ_CHECK(end <= journal->size);
        const auto header = tovrin::PartJournalHeader(journal->url, journal->size,
                                                      journal->validator, journal->run);
        FUZZ_CHECK(header);
        FUZZ_CHECK(tovrin::ParsePartJournal(*header + tovrin::PartJournalLine(journal->received)) ==
                   journal);
    }
    return 0;
}
