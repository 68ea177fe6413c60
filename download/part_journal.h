#pragma once

// The record kept beside a part file ("<file>.tovrin-ranges"): which file its bytes belong to
// and which of them have arrived, each range with the CRC-32 of its bytes, so that a later run
// (after a stop, the end of the program or a kill) fetches only the rest and trusts only bytes
// that still match. The record is a header and then one line of ranges per update, appended: an
// append cut off by a kill leaves the lines before it whole, and the last whole line is what the
// part file holds at least (it is written after the bytes it lists).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/segment_plan.h"

namespace tovrin {

// Received bytes and the CRC-32 (zlib's) of exactly those bytes.
struct CheckedRange {
    ByteRange range;
    std::uint32_t crc = 0;
    bool operator==(const CheckedRange&) const = default;
};

struct PartJournal {
    std::string url;
    std::uint64_t size = 0;
    // The strong ETag or the Last-Modified the bytes came with; empty when the server sent none.
    // Bytes without one are trusted only by the run that received them.
    std::string validator;
    std::string run;                     // which run of the program wrote the record
    std::vector<CheckedRange> received;  // in order, disjoint, not empty, within size
    bool operator==(const PartJournal&) const = default;
};

// The header naming the file and the run; nothing when the address, validator or run cannot
// stand on a line.
std::optional<std::string> PartJournalHeader(std::string_view url, std::uint64_t size,
                                             std::string_view validator, std::string_view run);
// One update: every range received so far, with its checksum.
std::string PartJournalLine(const std::vector<CheckedRange>& received);

// The header and the last whole line; nothing for a record that is not one of ours or does not
// hold together.
std::optional<PartJournal> ParsePartJournal(std::string_view text);

}  // namespace tovrin
