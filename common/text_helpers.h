#pragma once

// Plain text operations with which pages and service answers are taken apart: cutting pieces
// between markers, splitting at separators, replacing lists of patterns, reading parts of an
// address. All text is UTF-8. The markers the program looks for are ASCII, and a UTF-8
// continuation byte never equals an ASCII byte, so byte-wise matching never splits a character.
// Every function runs in time linear in the text (times the pattern length at worst).

#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

using StringList = std::vector<std::string>;

// Every piece from a start marker through the next end marker, markers included. Pieces never
// overlap; case-sensitive.
StringList ExtractBetween(std::string_view text, std::string_view start, std::string_view end);

// The pieces between delimiters; a delimiter counts as one character wide, so the rest of a
// longer one begins the next piece.
StringList SplitByDelimiter(std::string_view text, std::string_view delimiter);

// The pieces between separators, empty ones included: n separators give n + 1 pieces; the empty
// text gives none.
StringList SplitIntoList(std::string_view text, std::string_view separator);

// Replaces every occurrence of each pattern in turn, each working on the result of the ones
// before it; a missing replacement is empty text. ignoreCase folds ASCII letters.
std::string ReplaceMany(std::string_view text, const std::vector<std::string_view>& patterns,
                        const std::vector<std::string_view>& replacements, bool ignoreCase);

// Removes \ / : * ? " < > | and full stops.
std::string SafeFileName(std::string_view text);

// Removes both markers and every backslash, turns u0026 into &, and trims.
std::string CleanJsonUrl(std::string_view text, std::string_view marker1, std::string_view marker2);

// Five-digit counter + "." + the value after the address's first "=" (up to "&"); "other"
// becomes jpg. Empty when the address has no wx_fmt.
std::string ImageFileName(int counter, std::string_view address);

// The part before "?" of the last "/"-separated item that holds a "?".
std::string LastSegmentBeforeQuery(std::string_view address);

// The last "/"-separated item; empty for an address ending in "/".
std::string LastPathSegment(std::string_view text);

// An http or https address that names the WeChat domain or the Tencent video host.
bool IsArticleUrl(std::string_view text);

// What tells one article's address from another's: the same article copied twice (http or https,
// with or without a "#..." ending, or — for "/s?" addresses — with other parameters beside
// __biz, mid, idx and sn) gives the same key.
std::string ArticleAddressKey(std::string_view address);

// The text up to its first NUL with every malformed UTF-8 sequence replaced by U+FFFD. Characters
// outside the Basic Multilingual Plane (emoji) are kept.
std::string SanitizeUtf8(std::string_view text);

// The longest beginning of the text of at most `maxBytes` bytes that does not split a UTF-8
// character (malformed text is cut at `maxBytes`).
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

// Whether every byte sequence of the text is well-formed UTF-8 (four-byte characters included).
bool IsValidUtf8(std::string_view text);

// ASCII letter case folded; other bytes (all of multi-byte UTF-8) unchanged. The one fold of the
// program: names of files, sections, tags and markers compare through it.
constexpr char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string LowerAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool ContainsIgnoreCase(std::string_view text, std::string_view pattern);

// A relative file path ("Musics/早安 武汉.mp3") as the path of a URL: bytes that would end it,
// change its meaning or break a link's text ("%", "#", "?", blanks, quotes, brackets, control
// characters) percent-encoded; other characters, UTF-8 included, as they are.
std::string EncodeUrlPath(std::string_view path);

// Text for HTML or XML, in an element or a quoted attribute: & < > " escaped.
std::string EscapeMarkup(std::string_view text);

// Removes leading and trailing characters with codes 0 to 32.
std::string_view TrimControls(std::string_view text);

// Items of the delimited-text split at one delimiter character: blanks (codes 1 to 32) separate
// items too, double quotes group, "" inside quotes stands for one, and a trailing delimiter gives
// a final empty item.
StringList DelimitedSplit(std::string_view text, char delimiter);

// The words of the text, separated by blanks (codes 1 to 32: spaces, tabs, line ends).
StringList SplitBlanks(std::string_view text);

}  // namespace tovrin
