#include "part_journal.h"

#include <charconv>

namespace tovrin {

namespace {

constexpr std::string_view kMagic = "tovrin-part 1";

bool FitsOnALine(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

// The next line without its '\n'; nothing when no whole line is left.
std::optional<std::string_view> NextLine(std::string_view& text) {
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
    if (ec != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// "B E B E ...": ranges in order, disjoint and not touching (as the plan keeps them), within size.
std::optional<std::vector<ByteRange>> ParseRanges(std::string_view line, std::uint64_t size) {
    std::vector<ByteRange> ranges;
    while (!line.empty()) {
        const auto begin = ParseNumber(line);
        if (!begin || !line.starts_with(' ')) {
            return std::nullopt;
        }
        line.remove_prefix(1);
        const auto end = ParseNumber(line);
        if (!end || *begin >= *end || *end > size ||
            (!ranges.empty() && *begin <= ranges.back().end)) {
            return std::nullopt;
        }
        ranges.push_back({*begin, *end});
        if (!line.empty()) {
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
                                             std::string_view validator) {
    if (url.empty() || !FitsOnALine(url) || !FitsOnALine(validator)) {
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
    return header;
}

std::string PartJournalLine(const std::vector<ByteRange>& received) {
    std::string line;
    for (const ByteRange& range : received) {
        if (!line.empty()) {
            line += ' ';
        }
        line += std::to_string(range.begin);
        line += ' ';
        line += std::to_string(range.end);
    }
    line += '\n';
    return line;
}

std::optional<PartJournal> ParsePartJournal(std::string_view text) {
    const auto magic = NextLine(text);
    const auto url = NextLine(text);
    auto sizeLine = NextLine(text);
    const auto validator = NextLine(text);
    if (!magic || *magic != kMagic || !url || url->empty() || !FitsOnALine(*url) || !sizeLine ||
        !validator || !FitsOnALine(*validator)) {
        return std::nullopt;
    }
    const auto size = ParseNumber(*sizeLine);
    if (!size || !sizeLine->empty()) {
        return std::nullopt;
    }
    PartJournal journal{std::string(*url), *size, std::string(*validator), {}};
    std::optional<std::string_view> last;
    while (const auto line = NextLine(text)) {
        last = line;
    }
    if (!last) {
        return std::nullopt;  // nothing recorded yet
    }
    auto received = ParseRanges(*last, journal.size);
    if (!received || received->empty()) {
        return std::nullopt;
    }
    journal.received = std::move(*received);
    return journal;
}

}  // namespace tovrin
