#pragma once

// The record kept beside a part file ("<file>.tovrin-ranges"): which file its bytes belong to
// and which of them have arrived, so that a later run (after a stop, the end of the program or a
// kill) fetches only the rest. The record is a header and then one line of ranges per update,
// appended: an append cut off by a kill leaves the lines before it whole, and the last whole
// line is what the part file holds at least (it is written after the bytes it lists).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/segment_plan.h"

namespace tovrin {

struct PartJournal {
    std::string url;
    std::uint64_t size = 0;
    // The strong ETag or the Last-Modified the bytes came with; empty when the server sent none.
    std::string validator;
    std::vector<ByteRange> received;  // in order, disjoint, not empty, within size
    bool operator==(const PartJournal&) const = default;
};

// The header naming the file; nothing when the address or validator cannot stand on a line.
std::optional<std::string> PartJournalHeader(std::string_view url, std::uint64_t size,
                                             std::string_view validator);
// One update: every range received so far.
std::string PartJournalLine(const std::vector<ByteRange>& received);

// The header and the last whole line; nothing for a record that is not one of ours or does not
// hold together.
std::optional<PartJournal> ParsePartJournal(std::string_view text);

}  // namespace tovrin
