/*
 * Reads and writes an INI file by loading the whole file as lines on every call, so nothing is
 * cached and each read sees the file as it is on disk. A lookup finds the first section with the
 * name, ignoring case and blanks, then the first matching key in it. Writes take a process lock
 * beside the file, reload it, edit the lines and hand the whole text to WriteFileAtomically. The
 * byte order mark and line-end style survive the round trip. Values read are cut to kMaxTextLength
 * characters; values written are kept to one line.
 */
#include "ini_file.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>

#include "common/process_lock.h"
#include "common/text_helpers.h"
#include "platform/file_bytes.h"

namespace tovrin {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Only space, tab and CR count as blanks.
std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The file as lines, without their line ends; the line end style and byte order mark of the
// file are kept for writing it back.
struct IniText {
    bool bom = false;
    // Set from the file's first line end by Load.
    std::string eol = "\n";
    std::vector<std::string> lines;
};

// Calls `line` for each line of the text, without its line end.
template <typename Visit>
void ForEachLine(std::string_view all, Visit&& line) {
    // A final line end yields no empty line after it: "a\r\nb" gives "a" and "b", and "a\n" gives
    // only "a". A lone CR does not break a line.
    while (!all.empty()) {
        const auto lf = all.find('\n');
        std::string_view one = all.substr(0, lf);
        if (one.ends_with('\r')) {
            one.remove_suffix(1);
        }
        line(one);
        all.remove_prefix(lf == std::string_view::npos ? all.size() : lf + 1);
    }
}

std::string_view WithoutBom(std::string_view all) {
    return all.starts_with(kUtf8Bom) ? all.substr(kUtf8Bom.size()) : all;
}

IniText Load(const std::filesystem::path& path) {
    IniText text;
    // A missing or unreadable file reads as empty. Reads then return their defaults, and a write
    // starts a new file.
    const std::string bytes = ReadFileBytes(path).value_or(std::string());
    const std::string_view all = WithoutBom(bytes);
    text.bom = all.size() != bytes.size();
    // Only the first line end decides; a file without one keeps "\n".
    if (const auto lf = all.find('\n');
        lf != std::string_view::npos && lf > 0 && all[lf - 1] == '\r') {
        text.eol = "\r\n";
    }
    ForEachLine(all, [&](std::string_view line) { text.lines.emplace_back(line); });
    return text;
}

// "[name]" gives name; a name may itself hold "]", so the last one closes it.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (!line.starts_with('[')) {
        return std::nullopt;
    }
    // "[a]b]" gives "a]b" and "[]" gives an empty name. "[x" with no closing bracket is not a
    // header.
    const auto close = line.rfind(']');
    if (close == 0 || close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(line.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
    const auto trimmed = Trim(line);
    // Lines starting with ';' are comments. A line without '=' is neither key nor header, and
    // every reader skips it.
    if (trimmed.empty() || trimmed.front() == ';') {
        return std::nullopt;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyLine{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// Where a section's lines are: [header, end). header is npos when the section is missing.
struct SectionRange {
    std::size_t header = std::string::npos;
    std::size_t end = 0;
};

// The first header with a matching name wins, and its range ends at the next header of any name. A
// later section of the same name is therefore never searched. For "[a]", "x=1", "[b]" and section
// "a", the range is {0, 2}.
SectionRange FindSection(const std::vector<std::string>& lines, std::string_view section) {
    SectionRange range;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
        if (!name) {
            continue;
        }
        if (range.header != std::string::npos) {
            range.end = i;
            return range;
        }
        if (EqualsIgnoreCase(*name, section)) {
            range.header = i;
        }
    }
    range.end = lines.size();
    return range;
}

std::optional<std::string> FindValue(const IniText& text, std::string_view section,
                                     std::string_view key) {
    // The requested name goes through IniName so that it matches names as they are written.
    const auto range = FindSection(text.lines, IniName(section));
    if (range.header == std::string::npos) {
        return std::nullopt;
    }
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto entry = ParseKeyLine(text.lines[i]);
        // The first matching key wins over any later duplicate.
        if (entry && EqualsIgnoreCase(entry->key, key)) {
            return std::string(entry->value);
        }
    }
    return std::nullopt;
}

// Cuts at a character boundary: UTF-8 continuation bytes never start a character.
std::string_view CutToCharacters(std::string_view text, std::size_t maxCharacters) {
    if (text.size() <= maxCharacters) {
        return text;  // no more characters than bytes
    }
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A character is counted at each byte that is not a continuation, and the text is cut just
        // before the first character past the limit. For "héllo" (6 bytes) with a limit of 2, the
        // cut falls at byte 3 and gives "hé".
        if ((byte & 0xC0) != 0x80 && characters++ == maxCharacters) {
            return text.substr(0, i);
        }
    }
    return text;
}

std::optional<int> ParseInteger(std::string_view s) {
    std::int64_t value = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    std::from_chars_result result{};
    // "0x" alone takes the decimal path, which stops at the 'x' and fails.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        // Up to eight hex digits, read as the 32-bit pattern they spell (0xFFFFFFFF is -1).
        std::uint64_t bits = 0;
        result = std::from_chars(first + 2, last, bits, 16);
        if (result.ec != std::errc() || result.ptr != last || bits > UINT32_MAX) {
            return std::nullopt;
        }
        return static_cast<int>(static_cast<std::uint32_t>(bits));
    }
    if (!s.empty() && s.front() == '+') {
        ++first;
    }
    result = std::from_chars(first, last, value, 10);
    // A value out of int range, such as "3000000000", fails like any unreadable text, and callers
    // fall back to their default.
    if (result.ec != std::errc() || result.ptr != last || value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// A line break inside a name or value would end its line and start a new one, letting text from
// outside (a page title, say) add keys or sections of its own.
std::string OneLine(std::string_view value) {
    std::string line(value);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return line;
}

// Every line gets the file's line end, so a saved file always ends with one.
Status Save(const std::filesystem::path& path, const IniText& text) {
    std::string bytes;
    if (text.bom) {
        bytes += kUtf8Bom;
    }
    for (const auto& line : text.lines) {
        bytes += line;
        bytes += text.eol;
    }
    return WriteFileAtomically(path, bytes);
}

// Sets each key of `entries` in the section of `text`, overwriting in place or appending after
// the section's last line, and appends the section when it is missing.
void SetEntries(IniText& text, std::string_view section, const IniEntries& entries) {
    const std::string name = IniName(section);
    auto range = FindSection(text.lines, name);
    if (range.header == std::string::npos) {
        // A missing section is appended at the end of the file, and its range holds only the new
        // header.
        text.lines.push_back("[" + name + "]");
        range = {text.lines.size() - 1, text.lines.size()};
    }
    for (const auto& [key, value] : entries) {
        assert(!key.empty() && key.find('=') == std::string::npos && IniName(key) == key &&
               "keys are the program's own");
        const std::string line = key + "=" + OneLine(value);
        // New keys go right after the section's last non-blank line, ahead of blank lines that set
        // off the next section. For "[a]", "x=1", "", "[b]", a new key lands at index 2.
        std::size_t insertAt = range.header + 1;
        bool found = false;
        for (std::size_t i = range.header + 1; i < range.end; ++i) {
            const auto entry = ParseKeyLine(text.lines[i]);
            if (entry && EqualsIgnoreCase(entry->key, key)) {
                // Overwritten in place, under the key's spelling in the file.
                text.lines[i] = std::string(entry->key) + "=" + OneLine(value);
                found = true;
                break;
            }
            if (!Trim(text.lines[i]).empty()) {
                insertAt = i + 1;
            }
        }
        if (!found) {
            text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
            // Growing the range lets later entries of the same call find and place after the lines
            // just added.
            ++range.end;
        }
    }
}

}  // namespace

// Line breaks become spaces before the ends are trimmed: " a\nb " gives "a b".
std::string IniName(std::string_view name) {
    return std::string(Trim(OneLine(name)));
}

// The first key that matches, ignoring case, wins.
std::string IniSection::Value(std::string_view key, std::string_view defaultValue) const {
    for (const auto& [k, v] : entries) {
        if (EqualsIgnoreCase(k, key)) {
            return v;
        }
    }
    return std::string(defaultValue);
}

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

// "settings.ini" gives "settings.ini.lock".
std::filesystem::path IniFile::LockPath() const {
    std::filesystem::path lock = path_;
    lock += ".lock";
    return lock;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const auto value = FindValue(Load(path_), section, key);
    // The default is cut to the same length as a stored value.
    return std::string(CutToCharacters(value ? *value : defaultValue, kMaxTextLength));
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const auto value = FindValue(Load(path_), section, key);
    if (!value) {
        return defaultValue;
    }
    // A value that does not parse gives the default, just as a missing one does.
    return ParseInteger(*value).value_or(defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Any non-zero integer is true. Text such as "yes" is not an integer, so it gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

// Lists every header in file order, duplicates included.
std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const auto& line : Load(path_).lines) {
        if (const auto name = SectionName(line)) {
            names.emplace_back(*name);
        }
    }
    return names;
}

// Visit reports an entry only after some section, so sections is never empty when back() is taken.
std::vector<IniSection> IniFile::ReadAll() const {
    std::vector<IniSection> sections;
    Visit(
        [&](std::string_view name) {
            sections.push_back({std::string(name), {}});
        },
        [&](std::string_view key, std::string_view value) {
            sections.back().entries.emplace_back(key, value);
        });
    return sections;
}

void IniFile::Visit(
    const std::function<void(std::string_view name)>& section,
    const std::function<void(std::string_view key, std::string_view value)>& entry) const {
    // Read without the lock. Keys before the first header are skipped, and each duplicate section
    // is reported on its own.
    const std::string bytes = ReadFileBytes(path_).value_or(std::string());
    bool inSection = false;
    ForEachLine(WithoutBom(bytes), [&](std::string_view line) {
        if (const auto name = SectionName(line)) {
            inSection = true;
            section(*name);
        } else if (const auto keyLine = ParseKeyLine(line); keyLine && inSection) {
            entry(keyLine->key, CutToCharacters(keyLine->value, kMaxTextLength));
        }
    });
}

Status IniFile::WriteSection(std::string_view section, const IniEntries& entries) {
    ProcessLock lock;
    // The lock is held until return, so the reload, the edit and the save run as one step against
    // other holders of the same lock. The acquire result is not checked.
    lock.Acquire(LockPath().string());  // without one (a read-only folder) the write fails anyway
    IniText text = Load(path_);
    SetEntries(text, section, entries);
    return Save(path_, text);
}

Status IniFile::WriteString(std::string_view section, std::string_view key,
                            std::string_view value) {
    return WriteSection(section, {{std::string(key), std::string(value)}});
}

Status IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

Status IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

// Runs only when the lock is acquired, so it never overlaps a write made under that lock.
void IniFile::RemoveStaleTemporaries() {
    ProcessLock lock;
    if (lock.Acquire(LockPath().string()) == ProcessLock::Result::Acquired) {
        tovrin::RemoveStaleTemporaries(path_);
    }
}

}  // namespace tovrin
