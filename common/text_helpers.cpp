/*
 * Implements the text helpers byte by byte on string views. Three private pieces carry the shared
 * rules. Case-folding hash and equality let PatternFinder search with Boyer-Moore-Horspool.
 * Utf8SequenceLength decides what counts as well-formed UTF-8 for splitting, sanitizing and
 * validation. IsBlank defines the blanks that DelimitedSplit skips. The address helpers are built
 * on the general ones: CleanJsonUrl on ReplaceMany and TrimControls, the segment readers on
 * DelimitedSplit, and the article checks on TrimControls and LowerAscii.
 */
#include "text_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace tovrin {

namespace {

// NUL is not blank here, so DelimitedSplit keeps NUL bytes inside items.
bool IsBlank(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

// Hash and equality must both fold, because the searcher needs characters that compare equal to
// hash alike.
struct FoldedHash {
    std::size_t operator()(char c) const { return std::hash<char>()(FoldAscii(c)); }
};
struct FoldedEqual {
    bool operator()(char a, char b) const { return FoldAscii(a) == FoldAscii(b); }
};

// Finds `pattern` in `text` at or after `from`; npos when absent. `pattern` is not empty.
class PatternFinder {
  public:
    // The searcher keeps iterators into `pattern`, so the pattern's storage must outlive the
    // finder.
    PatternFinder(std::string_view pattern, bool ignoreCase)
        : pattern_(pattern),
          ignoreCase_(ignoreCase),
          folded_(pattern.begin(), pattern.end(), FoldedHash(), FoldedEqual()) {}

    std::size_t Find(std::string_view text, std::size_t from) const {
        // `from` must not exceed the text's size, since both branches search the range from it to
        // the end; ReplaceMany only passes offsets at most equal to the size.
        if (!ignoreCase_) {
#if defined(__GLIBC__)
            // The C library's search is several times faster on pages of megabytes.
            const void* hit =
                ::memmem(text.data() + from, text.size() - from, pattern_.data(), pattern_.size());
            return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
                       : std::string_view::npos;
#else
            return text.find(pattern_, from);
#endif
        }
        // The result counts from the start of the text, not from `from`.
        const auto [first, last] =
            folded_(text.begin() + static_cast<std::ptrdiff_t>(from), text.end());
        return first == text.end() ? std::string_view::npos
                                   : static_cast<std::size_t>(first - text.begin());
    }

  private:
    std::string_view pattern_;
    bool ignoreCase_;
    std::boyer_moore_horspool_searcher<std::string_view::const_iterator, FoldedHash, FoldedEqual>
        folded_;
};

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 when it is malformed.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    // Reading past the end gives 0, which no continuation range accepts, so a truncated sequence
    // yields 0.
    const auto byte = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
    const unsigned b0 = byte(0);
    if (b0 < 0x80) {
        return 1;
    }
    // Lead bytes C0 and C1 could only start overlong forms; like F5 to FF and stray continuation
    // bytes, they reach the final return.
    if (in(b0, 0xC2, 0xDF)) {
        return in(byte(1), 0x80, 0xBF) ? 2 : 0;
    }
    if (in(b0, 0xE0, 0xEF)) {
        const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
        return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(b0, 0xF0, 0xF4)) {
        const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        return in(byte(1), lo, hi) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

}  // namespace

StringList ExtractBetween(std::string_view text, std::string_view start, std::string_view end) {
    StringList list;
    if (!start.empty()) {
        std::size_t a = text.find(start);
        while (a != std::string_view::npos) {
            // The end marker is looked for only after the whole start marker. An empty end marker
            // matches at once, so each piece is then the start marker alone, and a start marker
            // with no end after it ends the list.
            const std::size_t b = text.find(end, a + start.size());
            if (b == std::string_view::npos) {
                break;
            }
            const std::size_t after = b + end.size();
            list.emplace_back(text.substr(a, after - a));
            a = text.find(start, after);
        }
    }
    return list;
}

StringList SplitByDelimiter(std::string_view text, std::string_view delimiter) {
    StringList list;
    std::size_t from = 0;
    if (!delimiter.empty()) {
        // One character wide: the whole first UTF-8 character of the delimiter, never a byte.
        const std::size_t width = std::max<std::size_t>(1, Utf8SequenceLength(delimiter, 0));
        // For example, the delimiter ", " on "a, b" gives "a" and " b". A single three-byte
        // character used as the delimiter is skipped whole.
        for (std::size_t p = text.find(delimiter); p != std::string_view::npos;
             p = text.find(delimiter, from)) {
            list.emplace_back(text.substr(from, p - from));
            from = p + width;
        }
    }
    // The last piece is always added, so the empty text gives one empty piece, unlike
    // SplitIntoList.
    list.emplace_back(text.substr(std::min(from, text.size())));
    return list;
}

StringList SplitIntoList(std::string_view text, std::string_view separator) {
    StringList pieces;
    if (text.empty()) {
        return pieces;
    }
    std::size_t from = 0;
    if (!separator.empty()) {
        // The whole separator is skipped, so ", " on "a, b" gives "a" and "b". An empty separator
        // leaves the text as one piece.
        for (std::size_t p = text.find(separator); p != std::string_view::npos;
             p = text.find(separator, from)) {
            pieces.emplace_back(text.substr(from, p - from));
            from = p + separator.size();
        }
    }
    pieces.emplace_back(text.substr(from));
    return pieces;
}

std::string ReplaceMany(std::string_view text, const std::vector<std::string_view>& patterns,
                        const std::vector<std::string_view>& replacements, bool ignoreCase) {
    std::string result(text);
    std::string next;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const std::string_view pattern = patterns[i];
        // Skipping empty patterns also keeps the scan below from matching at the same place
        // forever.
        if (pattern.empty()) {
            continue;
        }
        const std::string_view replacement = i < replacements.size() ? replacements[i] : "";
        const PatternFinder finder(pattern, ignoreCase);
        // `current` views `result`, which stays untouched until the swap, so the view is valid for
        // the whole scan. `next` is reused to keep its capacity.
        const std::string_view current = result;
        std::size_t p = finder.Find(current, 0);
        if (p == std::string_view::npos) {
            continue;
        }
        next.clear();
        std::size_t from = 0;
        for (; p != std::string_view::npos; p = finder.Find(current, from)) {
            next.append(current.substr(from, p - from));
            next.append(replacement);
            // Scanning resumes after the whole match, so matches never overlap: "aa" in "aaa" is
            // replaced once.
            from = p + pattern.size();
        }
        next.append(current.substr(from));
        result.swap(next);
    }
    return result;
}

std::string SafeFileName(std::string_view text) {
    static constexpr std::string_view kUnsafe = "\\/:*?\"<>|.";
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        if (kUnsafe.find(c) == std::string_view::npos) {
            safe.push_back(c);
        }
    }
    return safe;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), FoldAscii);
    return lower;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Texts of different lengths are never equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), FoldedEqual());
}

bool ContainsIgnoreCase(std::string_view text, std::string_view pattern) {
    // An empty pattern matches at the start, so the answer is true for any non-empty text and
    // false for the empty text.
    return std::search(text.begin(), text.end(), pattern.begin(), pattern.end(), FoldedEqual()) !=
           text.end();
}

std::string_view TrimControls(std::string_view text) {
    const auto control = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && control(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && control(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string CleanJsonUrl(std::string_view text, std::string_view marker1,
                         std::string_view marker2) {
    // u0026 goes before the backslash, so the JSON escape \u0026 ends as "&".
    const std::string cleaned =
        ReplaceMany(text, {marker1, marker2, "u0026", "\\"}, {"", "", "&", ""}, true);
    return std::string(TrimControls(cleaned));
}

std::string ImageFileName(int counter, std::string_view address) {
    if (address.find("wx_fmt") == std::string_view::npos) {
        return {};
    }
    // The first "=" of the whole address decides, wherever wx_fmt stands.
    std::string_view format;
    if (const auto eq = address.find('='); eq != std::string_view::npos) {
        format = address.substr(eq + 1);
    }
    // For example, counter 7 and "x?wx_fmt=png&tp=webp" give "00007.png". With no "=" the format
    // is empty and the name ends in ".".
    format = format.substr(0, format.find('&'));
    if (format.find("other") != std::string_view::npos) {
        format = "jpg";
    }
    char number[16];
    std::snprintf(number, sizeof number, "%.5d", counter);
    return std::string(number) + "." + std::string(format);
}

StringList DelimitedSplit(std::string_view text, char delimiter) {
    StringList items;
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && IsBlank(text[i])) {
            ++i;
        }
    };
    skipBlanks();
    while (i < text.size()) {
        std::string item;
        // A quoted item runs to the closing quote. Blanks and delimiters inside it stay, and an
        // unclosed quote takes the rest of the text.
        if (text[i] == '"') {
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item.push_back('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.push_back(text[i]);
            }
        } else {
            const std::size_t begin = i;
            // An unquoted item ends at a blank or the delimiter, so "a b,c" gives a, b and c. A
            // delimiter right after another gives an empty item.
            while (i < text.size() && !IsBlank(text[i]) && text[i] != delimiter) {
                ++i;
            }
            item.assign(text.substr(begin, i - begin));
        }
        items.push_back(std::move(item));
        skipBlanks();
        // Only a delimiter that is the very last byte adds the final empty item: "a," gives a and
        // an empty item, while "a, " gives a alone.
        if (i < text.size() && text[i] == delimiter) {
            if (i + 1 == text.size()) {
                items.emplace_back();
            }
            ++i;
            skipBlanks();
        }
    }
    return items;
}

std::string LastSegmentBeforeQuery(std::string_view address) {
    std::string result;
    for (const auto& item : DelimitedSplit(address, '/')) {
        if (const auto q = item.find('?'); q != std::string::npos) {
            result = item.substr(0, q);
        }
    }
    return result;
}

std::string LastPathSegment(std::string_view text) {
    // Blanks split items too, so "dir/my file" gives "file".
    const StringList items = DelimitedSplit(text, '/');
    return items.empty() ? std::string() : items.back();
}

bool IsArticleUrl(std::string_view text) {
    const std::string s = LowerAscii(TrimControls(text));
    if (!s.starts_with("http://") && !s.starts_with("https://")) {
        return false;
    }
    // The article host without its first label, and the Tencent video host.
    return s.find("weixin.qq.com") != std::string::npos || s.find("v.qq.com") != std::string::npos;
}

std::string ArticleAddressKey(std::string_view address) {
    std::string_view rest = TrimControls(address);
    rest = rest.substr(0, rest.find('#'));
    // The scheme is matched ignoring case and dropped, so http and https share a key. An address
    // with neither scheme keeps its first part as the host.
    for (const std::string_view scheme : {"https://", "http://"}) {
        if (LowerAscii(rest.substr(0, scheme.size())) == scheme) {
            rest.remove_prefix(scheme.size());
            break;
        }
    }
    const std::size_t query = rest.find('?');
    const std::string_view path = rest.substr(0, query);
    const std::size_t slash = path.find('/');
    std::string key = LowerAscii(path.substr(0, slash));  // the host
    if (slash != std::string_view::npos) {
        key += path.substr(slash);
    }
    if (query == std::string_view::npos) {
        return key;
    }
    // Only the parameters that name the article; the others say how it was reached.
    std::string_view parameters = rest.substr(query + 1);
    std::vector<std::string_view> naming;
    while (!parameters.empty()) {
        const std::string_view parameter = parameters.substr(0, parameters.find('&'));
        parameters.remove_prefix(std::min(parameters.size(), parameter.size() + 1));
        const std::string_view name = parameter.substr(0, parameter.find('='));
        if (name == "__biz" || name == "mid" || name == "idx" || name == "sn") {
            naming.push_back(parameter);
        }
    }
    // With no naming parameter the query is kept as it stands, so the same parameters in another
    // order give another key.
    if (naming.empty()) {
        key += rest.substr(query);
        return key;
    }
    // Sorting the whole name=value texts makes the key independent of parameter order.
    std::sort(naming.begin(), naming.end());
    char separator = '?';
    for (const std::string_view parameter : naming) {
        key += separator;
        key += parameter;
        separator = '&';
    }
    return key;
}

std::string SanitizeUtf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    text = text.substr(0, text.find('\0'));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        // A malformed sequence costs one byte and one U+FFFD, then decoding restarts at the next
        // byte: E4 B8 41 gives U+FFFD, U+FFFD and A.
        if (length == 0) {
            out.append(kReplacement);
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    // Continuation bytes (10xxxxxx) never start a character: step back to one that does. A
    // character has at most three of them; a longer run is malformed text, cut where it is.
    std::size_t end = maxBytes;
    // text[maxBytes] can be read because the text is longer than maxBytes. For example, E4 B8 AD
    // E6 96 87 cut to 4: text[4] is 96, a continuation byte, so `end` steps back to 3, where E6
    // starts a character, and three bytes are kept.
    while (end > 0 && end + 3 > maxBytes &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        end = maxBytes;
    }
    return std::string(text.substr(0, end));
}

bool IsValidUtf8(std::string_view text) {
    // Unlike SanitizeUtf8, a NUL byte passes here as a one-byte character.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Runs of blanks, and blanks at either end, give no empty words.
StringList SplitBlanks(std::string_view text) {
    StringList words;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto isBlank = [](char c) {
            const auto code = static_cast<unsigned char>(c);
            return code >= 1 && code <= 32;
        };
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        const std::size_t begin = i;
        while (i < text.size() && !isBlank(text[i])) {
            ++i;
        }
        if (i > begin) {
            words.emplace_back(text.substr(begin, i - begin));
        }
    }
    return words;
}

std::string EncodeUrlPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 stays whole. Each encoded byte becomes "%"
        // and two upper-case hex digits: a space gives %20. Because "%" itself is encoded, an
        // existing %20 becomes %2520.
        if (byte <= 0x20 || byte == 0x7F || std::strchr("%#?\"'<>()[]\\^`{|}", c) != nullptr) {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

std::string EscapeMarkup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Single quotes pass unchanged, so the result fits double-quoted attributes only.
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace tovrin
