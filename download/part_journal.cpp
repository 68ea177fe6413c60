/*
 * Writes and reads the text record kept beside a part file: a header of five lines (magic,
 * address, size, validator, run), then one line of ranges per update, appended. Reading checks the
 * header field by field, skips every range line but the last whole one, and accepts that line only
 * if its ranges are strictly ordered, within size and each carry an eight-digit checksum. The
 * writer refuses header fields holding a line break, so splitting at '\n' always finds the fields
 * it wrote.
 */
#include "part_journal.h"

#include <charconv>
#include <cstdio>

namespace tovrin {

namespace {

// Records of the first format carried no checksums: they are not trusted.
constexpr std::string_view kMagic = "tovrin-part 2";

// Both '\r' and '\n' are refused.
bool FitsOnALine(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

// The next line without its '\n'; nothing when no whole line is left.
std::optional<std::string_view> NextLine(std::string_view& text) {
    // A trailing piece without '\n', such as an append cut off by a kill, is never returned, so a
    // torn line is ignored.
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

std::optional<std::uint64_t> ParseNumber(std::string_view& text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no spaces and fails on an empty field, a sign or a value past 64 bits.
    if (ec != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

std::optional<std::uint32_t> ParseCrc(std::string_view& text) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Exactly eight digits: "1a2b" stops after four and is refused.
    if (ec != std::errc() || end != text.data() + 8) {
        return std::nullopt;
    }
    text.remove_prefix(8);
    return value;
}

// "B E C B E C ...": ranges in order, disjoint and not touching (as the plan keeps them), within
// size, each with its CRC-32 in 8 hexadecimal digits.
std::optional<std::vector<CheckedRange>> ParseRanges(std::string_view line, std::uint64_t size) {
    std::vector<CheckedRange> ranges;
    while (!line.empty()) {
        const auto begin = ParseNumber(line);
        if (!begin || !line.starts_with(' ')) {
            return std::nullopt;
        }
        line.remove_prefix(1);
        const auto end = ParseNumber(line);
        // Touching ranges are refused too: "0 10 … 10 20 …" fails, since the second begin equals
        // the first end.
        if (!end || *begin >= *end || *end > size ||
            (!ranges.empty() && *begin <= ranges.back().range.end) || !line.starts_with(' ')) {
            return std::nullopt;
        }
        line.remove_prefix(1);
        const auto crc = ParseCrc(line);
        if (!crc) {
            return std::nullopt;
        }
        ranges.push_back({{*begin, *end}, *crc});
        if (!line.empty()) {
            // A lone trailing space, or anything but a space after a checksum, is refused.
            if (line.size() == 1 || line.front() != ' ') {
                return std::nullopt;
            }
            line.remove_prefix(1);
        }
    }
    return ranges;
}

}  // namespace

std::optional<std::string> PartJournalHeader(std::string_view url, std::uint64_t size,
                                             std::string_view validator, std::string_view run) {
    // An empty validator is allowed; it is written as an empty line.
    if (url.empty() || run.empty() || !FitsOnALine(url) || !FitsOnALine(validator) ||
        !FitsOnALine(run)) {
        return std::nullopt;
    }
    std::string header(kMagic);
    header += '\n';
    header += url;
    header += '\n';
    header += std::to_string(size);
    header += '\n';
    header += validator;
    header += '\n';
    header += run;
    header += '\n';
    return header;
}

std::string PartJournalLine(const std::vector<CheckedRange>& received) {
    std::string line;
    for (const auto& [range, crc] : received) {
        if (!line.empty()) {
            line += ' ';
        }
        char checksum[16];
        // The leading space separates the end from the checksum; the buffer fits the space, eight
        // digits and the terminator. Range {0, 100} with crc 0xabc gives "0 100 00000abc".
        std::snprintf(checksum, sizeof checksum, " %08x", crc);
        line += std::to_string(range.begin);
        line += ' ';
        line += std::to_string(range.end);
        line += checksum;
    }
    line += '\n';
    return line;
}

std::optional<PartJournal> ParsePartJournal(std::string_view text) {
    const auto magic = NextLine(text);
    const auto url = NextLine(text);
    // Not const: ParseNumber consumes it, and what is left must be empty.
    auto sizeLine = NextLine(text);
    const auto validator = NextLine(text);
    const auto run = NextLine(text);
    // A field with a '\r' was never written here: the header refuses one.
    if (!magic || *magic != kMagic || !url || url->empty() || !FitsOnALine(*url) || !sizeLine ||
        !validator || !FitsOnALine(*validator) || !run || run->empty() || !FitsOnALine(*run)) {
        return std::nullopt;
    }
    const auto size = ParseNumber(*sizeLine);
    // The size must fill its line: "12x" is refused.
    if (!size || !sizeLine->empty()) {
        return std::nullopt;
    }
    PartJournal journal{std::string(*url), *size, std::string(*validator), std::string(*run), {}};
    std::optional<std::string_view> last;
    // Each line lists every range received up to then, so only the last whole line counts.
    while (const auto line = NextLine(text)) {
        last = line;
    }
    if (!last) {
        return std::nullopt;  // nothing recorded yet
    }
    auto received = ParseRanges(*last, journal.size);
    // A last line with no ranges (an empty line) gives nothing.
    if (!received || received->empty()) {
        return std::nullopt;
    }
    journal.received = std::move(*received);
    return journal;
}

}  // namespace tovrin
