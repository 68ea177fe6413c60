/*
 * Turns a saved article into Markdown text. ArticleMarkdown writes the YAML front matter and a
 * level-one title, then passes the body's blocks to MarkdownWriter. Write joins the blocks with
 * blank lines and One renders each kind; lists, quotes and table cells call back into Write or
 * Cell for their inner blocks. Inline splits spans into runs that share a link, and Item finds the
 * characters on each side of a span so that Styled can choose between delimiters and HTML tags.
 * Escaping works in two layers: Escape handles characters within text, and EscapeLineStarts
 * handles markers that only count at the start of a line.
 */
#include "markdown.h"

#include <QChar>

#include <algorithm>

#include "common/text_helpers.h"

namespace tovrin {

namespace {

// The character that begins at `at`, and its length in bytes (1 for a malformed byte).
std::pair<char32_t, std::size_t> DecodeAt(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // The length comes from the lead byte alone: below 0x80 it is one byte, below 0xE0 two, below
    // 0xF0 three, and otherwise four.
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // A sequence that runs past the end of the text comes back as its lead byte with length 1.
    // Continuation bytes are not checked.
    if (byte < 0x80 || at + length > text.size()) {
        return {byte, 1};
    }
    // For example, "中" is E4 B8 AD, so its length is 3. The code starts as E4 & 0x0F = 4, becomes
    // (4<<6)|0x38 = 0x138, then (0x138<<6)|0x2D = 0x4E2D.
    char32_t code = byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return {code, length};
}

char32_t FirstCharacter(std::string_view text) {
    return text.empty() ? 0 : DecodeAt(text, 0).first;
}

char32_t LastCharacter(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    std::size_t at = text.size() - 1;
    // Steps back over continuation bytes (10xxxxxx) until it reaches the lead byte of the last
    // character.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
        --at;
    }
    return DecodeAt(text, at).first;
}

// CommonMark's classes of the characters around a delimiter; 0 stands for a line's start or end.
bool IsMarkdownBlank(char32_t c) {
    // 0 counts as blank, so a delimiter at the start or end of a line is treated as flanked by
    // whitespace. Beyond ASCII, the Unicode space separators count too, U+3000 included.
    return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
           (c > 0x7F && QChar::category(c) == QChar::Separator_Space);
}

bool IsMarkdownPunctuation(char32_t c) {
    if (c < 0x80) {
        // These are the four ASCII punctuation ranges: ! to /, : to @, [ to `, and { to ~.
        return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
               (c >= '{' && c <= '~');
    }
    // Beyond ASCII, only Qt's Punctuation_* categories count. Symbols and letters return false.
    switch (QChar::category(c)) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
            return true;
        default:
            return false;
    }
}

bool IsWordCharacter(char c) {
    // Every byte of a multibyte UTF-8 character counts as a word character. So an underscore
    // between two Chinese characters stays unescaped.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Text that reads as itself: every character Markdown could take for markup escaped. Marks that
// only count at a line's start are escaped by the paragraph (EscapeLineStarts).
std::string Escape(std::string_view text, bool inTable = false) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool escape = false;
        switch (c) {
            case '\\':
            case '`':
            case '*':
            case '[':
            case ']':
            case '<':
            case '>':
            case '~':
                escape = true;
                break;
            case '|':
                escape = inTable;
                break;
            case '_':  // inside a word it can never be emphasis
                // "snake_case" is left as it is. "_x" or "x_" gets a backslash, because an
                // underscore at either end or next to a non-word character could open or close
                // emphasis.
                escape = i == 0 || i + 1 == text.size() || !IsWordCharacter(text[i - 1]) ||
                         !IsWordCharacter(text[i + 1]);
                break;
            case '!':
                // "!" only matters in front of "[", where "![" would begin a picture.
                escape = i + 1 < text.size() && text[i + 1] == '[';
                break;
            case '&': {  // only where it would begin a character reference: "&name;", "&#12;"
                std::size_t end = i + 1;
                // Scans at most 32 ASCII word characters or '#' after the '&'. For example,
                // "&amp;" becomes "\&amp;", while "AT&T" stays unchanged because no ';' follows.
                while (end < text.size() && end - i <= 32 &&
                       (IsWordCharacter(text[end]) || text[end] == '#') &&
                       static_cast<unsigned char>(text[end]) < 0x80) {
                    ++end;
                }
                escape = end > i + 1 && end < text.size() && text[end] == ';';
                break;
            }
            default:
                break;
        }
        if (escape) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// A line of a paragraph must not begin as a heading, quote, list item or setext underline.
std::string EscapeLineStarts(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t start = 0;
    // The test is "<=" so that an empty text, or a text ending in "\n", still yields its last,
    // empty line. The loop leaves through the break.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // Leading spaces and tabs are removed, so the check below sees the first visible
        // character.
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        std::string fixed(line);
        // '*' is already escaped by Escape. '-' and '=' also cover setext underlines, and '-' and
        // '+' cover bullet markers.
        if (!fixed.empty() && std::string_view("#>-+=").find(fixed[0]) != std::string_view::npos) {
            fixed.insert(0, "\\");
        } else {
            std::size_t digits = 0;
            while (digits < fixed.size() && fixed[digits] >= '0' && fixed[digits] <= '9') {
                ++digits;
            }
            // An ordered-list marker is digits followed by '.' or ')'. For example, "1. item"
            // becomes "1\. item".
            if (digits > 0 && digits < fixed.size() &&
                (fixed[digits] == '.' || fixed[digits] == ')')) {
                fixed.insert(digits, "\\");
            }
        }
        out += fixed;
        if (end == text.size()) {
            break;
        }
        out += '\n';
        start = end + 1;
    }
    return out;
}

// An address as a link destination: blanks, brackets and control characters percent-encoded,
// so that it needs no angle brackets.
std::string Destination(std::string_view address) {
    std::string out;
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass through unchanged. For example, "a b(c)" becomes "a%20b%28c%29".
        if (byte <= 0x20 || byte == 0x7F || c == '(' || c == ')' || c == '<' || c == '>' ||
            c == '\\') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Produces a YAML double-quoted scalar. Quotes and backslashes are escaped, a newline is written
// as \n, and any other control character, tab included, becomes a space.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

class MarkdownWriter {
  public:
    // linkBase_ is only a view, so the string it refers to must outlive the writer.
    explicit MarkdownWriter(std::string_view linkBase) : linkBase_(linkBase) {}

    std::string FileLink(const std::string& path) const {
        return std::string(linkBase_) + EncodeUrlPath(path);
    }

    // How a run of inlines is written: in a paragraph, a heading (breaks as blanks) or a table
    // cell (breaks as <br>, pipes escaped).
    enum class Where { Paragraph, Heading, Cell };

    std::string Inline(const Inlines& spans, Where where) const {
        std::string out;
        for (std::size_t i = 0; i < spans.size();) {
            const std::string& link = spans[i].link;
            std::size_t end = i + 1;
            // Consecutive spans with the same link form one run. A linked run becomes a single
            // [..](..), so a link's text can mix several looks.
            while (end < spans.size() && spans[end].link == link) {
                ++end;
            }
            if (link.empty()) {
                for (std::size_t k = i; k < end; ++k) {
                    // out is passed as `before`, so Item can see the last character already
                    // written.
                    out += Item(spans, k, end, out, where);
                }
            } else {
                std::string inner = "[";
                for (std::size_t k = i; k < end; ++k) {
                    // Here `before` starts with "[", so the first item of a link sees '[' as the
                    // character before it.
                    inner += Item(spans, k, end, inner, where);
                }
                // If every item of a link renders empty, the link is dropped entirely.
                if (inner.size() > 1) {
                    out += inner + "](" + Destination(link) + ")";
                }
            }
            i = end;
        }
        return out;
    }

    std::string Write(const Blocks& blocks) const {
        std::string out;
        const Block* previous = nullptr;
        for (const Block& block : blocks) {
            // A block that renders empty adds nothing, not even a separator.
            std::string text = One(block);
            if (text.empty()) {
                continue;
            }
            if (previous) {
                out += "\n\n";
                // Two lists of a kind in a row would read as one.
                if (previous->kind == Block::List && block.kind == Block::List &&
                    previous->ordered == block.ordered) {
                    out += "<!-- -->\n\n";
                }
            }
            out += text;
            previous = &block;
        }
        return out;
    }

  private:
    // The item at `k` of a run [.., end): a picture, a break or text of one look. `before` is
    // what was written so far, for the delimiter rules.
    std::string Item(const Inlines& spans, std::size_t k, std::size_t end,
                     const std::string& before, Where where) const {
        const Span& span = spans[k];
        if (!span.picture.empty()) {
            // An inline picture is written with empty alt text.
            return "![](" + FileLink(span.picture) + ")";
        }
        if (span.text == "\n") {
            // A heading must stay on one line, so a break there becomes a space. In a paragraph
            // the break is a backslash followed by a newline.
            return where == Where::Cell ? "<br>" : where == Where::Heading ? " " : "\\\n";
        }
        // What follows the item: text begins with its first character; a picture, a break or
        // text of another look with markup (ASCII punctuation); the end of the run with "]" or the
        // line's end.
        char32_t next = 0;
        if (k + 1 < end) {
            const Span& after = spans[k + 1];
            // The first character of the following plain text is taken after escaping, so text
            // starting with '*' yields '\\'. The backslash is ASCII punctuation, so a closing
            // delimiter may close in front of it.
            next = after.picture.empty() && after.text != "\n" && after.style == Span::Plain
                       ? FirstCharacter(Escape(after.text))
                       : '\\';
        } else if (!spans[k].link.empty()) {
            // At the end of a linked run, the ']' comes next. At the end of an unlinked run, '['
            // comes next when a link follows, and otherwise 0 marks the end of the line.
            next = ']';
        } else if (k + 1 < spans.size()) {
            next = '[';
        }
        const bool inTable = where == Where::Cell;
        // At the start of the output there is no previous character, so 0 is passed as a blank.
        return Styled(span.text, span.style, before.empty() ? 0 : LastCharacter(before), next,
                      inTable);
    }

    static std::string Styled(std::string_view text, unsigned style, char32_t previous,
                              char32_t next, bool inTable) {
        // Blanks at the ends, ideographic ones (a Chinese paragraph's indent) too, stay outside
        // the delimiters.
        static constexpr std::string_view kWide = "\xE3\x80\x80";
        std::size_t first = 0;
        while (first < text.size() &&
               (text[first] == ' ' || text.substr(first).starts_with(kWide))) {
            first += text[first] == ' ' ? 1 : kWide.size();
        }
        // Text made only of blanks is returned unstyled, so no delimiters are written around
        // nothing.
        if (first == text.size()) {
            return std::string(text);
        }
        std::size_t last = text.size();
        // Trailing spaces and U+3000 are stripped the same way, but never past `first`.
        while (last > first && (text[last - 1] == ' ' || text.substr(0, last).ends_with(kWide))) {
            last -= text[last - 1] == ' ' ? 1 : kWide.size();
        }
        const std::string lead(text.substr(0, first));
        const std::string trail(text.substr(last));
        const std::string_view core = text.substr(first, last - first);
        std::string body;
        if (style & Span::Code) {
            std::size_t longest = 0;
            for (std::size_t i = 0, run = 0; i < core.size(); ++i) {
                run = core[i] == '`' ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            // The fence is one backtick longer than the longest backtick run inside. For example,
            // "a``b" becomes "```a``b```".
            const std::string fence(longest + 1, '`');
            // The padding keeps a backtick at either end from merging with the fence. CommonMark
            // strips one space on each side.
            const bool pad = core.front() == '`' || core.back() == '`';
            std::string code(core);
            if (inTable) {
                // GitHub's tables split cells on pipes even inside code spans, so pipes in code
                // are escaped as well.
                code = ReplaceMany(code, {"|"}, {"\\|"}, false);
            }
            body = fence + (pad ? " " : "") + code + (pad ? " " : "") + fence;
        } else {
            body = Escape(core, inTable);
        }
        std::string open;
        std::string close;
        if (style & Span::Strike) {
            open += "~~";
        }
        if (style & Span::Bold) {
            open += "**";
        }
        if (style & Span::Italic) {
            open += "*";
        }
        if (open.empty()) {
            return lead + body + trail;
        }
        // The closing marks mirror the opening ones. With strike, bold and italic, the opening is
        // "~~***" and the closing is "***~~".
        close.assign(open.rbegin(), open.rend());
        // CommonMark reads delimiters as emphasis only where they lean on the text: before a
        // punctuation mark (Chinese quotes and brackets too) only after a blank or punctuation,
        // and never right after another run of delimiters. Elsewhere the tags say it.
        const char32_t outerBefore = lead.empty() ? previous : ' ';
        const char32_t outerAfter = trail.empty() ? next : ' ';
        const char32_t inFirst = FirstCharacter(body);
        const char32_t inLast = LastCharacter(body);
        // Example: bold “引文” after 说 does not open, because “ is punctuation and 说 is neither
        // blank nor punctuation. It is written as <strong>“引文”</strong> instead.
        const bool opens = !IsMarkdownBlank(inFirst) &&
                           (!IsMarkdownPunctuation(inFirst) || IsMarkdownBlank(outerBefore) ||
                            IsMarkdownPunctuation(outerBefore)) &&
                           outerBefore != '*' && outerBefore != '~';
        const bool closes = !IsMarkdownBlank(inLast) &&
                            (!IsMarkdownPunctuation(inLast) || IsMarkdownBlank(outerAfter) ||
                             IsMarkdownPunctuation(outerAfter)) &&
                            outerAfter != '*' && outerAfter != '~';
        if (opens && closes) {
            return lead + open + body + close + trail;
        }
        std::string tagsOpen;
        std::string tagsClose;
        for (const auto& [flag, tag] :
             {std::pair{Span::Strike, "del"}, {Span::Bold, "strong"}, {Span::Italic, "em"}}) {
            if (style & flag) {
                tagsOpen += std::string("<") + tag + ">";
                // Closing tags are put in front, so the nesting mirrors the opening:
                // <del><strong><em> … </em></strong></del>.
                tagsClose.insert(0, std::string("</") + tag + ">");
            }
        }
        return lead + tagsOpen + body + tagsClose + trail;
    }

    std::string Media(const Block& block) const {
        const std::string kind = block.kind == Block::Video ? "视频" : "音频";
        const std::string name = Escape(block.text);
        // A file that was not saved gives plain text: the kind, the name after a full-width colon
        // if there is one, and a mark saying it was not saved. No link is written.
        if (block.path.empty()) {
            return kind + (name.empty() ? "" : "：" + name) + "（未保存）";
        }
        return "[" + kind + "：" + name + "](" + FileLink(block.path) + ")";
    }

    // A table cell's blocks on one line.
    std::string Cell(const Blocks& blocks) const {
        std::string out;
        const auto add = [&](const std::string& part) {
            if (!part.empty()) {
                // Parts are joined with <br> so the whole cell stays on one Markdown line. Empty
                // parts are skipped.
                out += (out.empty() ? "" : "<br>") + part;
            }
        };
        for (const Block& block : blocks) {
            switch (block.kind) {
                case Block::Paragraph:
                case Block::Heading:
                    add(Inline(block.inlines, Where::Cell));
                    break;
                case Block::Picture:
                    add("![" + Escape(block.text) + "](" + FileLink(block.path) + ")");
                    break;
                case Block::Video:
                case Block::Audio:
                    // Media escapes its name without the table rule, so pipes are escaped here
                    // afterwards.
                    add(ReplaceMany(Media(block), {"|"}, {"\\|"}, false));
                    break;
                case Block::Code: {
                    std::string code = block.text;
                    // Trailing newlines are dropped. For a code block made only of newlines,
                    // npos+1 wraps to 0, so everything is erased. Styled then returns an empty
                    // string, which add skips.
                    code.erase(code.find_last_not_of('\n') + 1);
                    add(Styled(ReplaceMany(code, {"\n"}, {" "}, false), Span::Code, 0, 0, true));
                    break;
                }
                case Block::List:
                case Block::Quote:
                    // Nested lists, quotes and tables are flattened: each item or cell becomes one
                    // more <br>-separated part. Rules add nothing.
                    for (const Blocks& item : block.items) {
                        add(Cell(item));
                    }
                    break;
                case Block::Table:
                    for (const auto& row : block.rows) {
                        for (const Blocks& cell : row) {
                            add(Cell(cell));
                        }
                    }
                    break;
                case Block::Rule:
                    break;
            }
        }
        return out;
    }

    static std::string Indented(const std::string& text, const std::string& first,
                                const std::string& rest) {
        std::string out = first;
        for (std::size_t i = 0; i < text.size(); ++i) {
            out += text[i];
            // Each non-empty line after the first gets `rest`, while blank lines stay empty. With
            // marker "1. ", the following lines are indented by three spaces.
            if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] != '\n') {
                out += rest;
            }
        }
        return out;
    }

    std::string One(const Block& block) const {
        switch (block.kind) {
            case Block::Paragraph:
                return EscapeLineStarts(Inline(block.inlines, Where::Paragraph));
            case Block::Heading: {
                std::string text = Inline(block.inlines, Where::Heading);
                // For example, a heading "C#" is written as "C\#".
                if (text.ends_with('#')) {  // else read as the heading's closing marks
                    text.insert(text.size() - 1, "\\");
                }
                // Levels outside 1–6 are clamped, so 0 becomes "#" and 9 becomes "######".
                return std::string(static_cast<std::size_t>(std::clamp(block.level, 1, 6)), '#') +
                       " " + text;
            }
            case Block::Picture:
                return "![" + Escape(block.text) + "](" + FileLink(block.path) + ")";
            case Block::Video:
            case Block::Audio:
                return Media(block);
            case Block::Code: {
                // Starting from 2 makes the fence at least three backticks long. It is also one
                // longer than any backtick run in the text.
                std::size_t longest = 2;
                for (std::size_t i = 0, run = 0; i < block.text.size(); ++i) {
                    run = block.text[i] == '`' ? run + 1 : 0;
                    longest = std::max(longest, run);
                }
                const std::string fence(longest + 1, '`');
                // The closing fence follows the text directly, so it is on its own line only when
                // the text ends with a newline.
                return fence + "\n" + block.text + fence;
            }
            case Block::List: {
                // If any item holds more than one block, the list is loose: all items are
                // separated by blank lines.
                const bool loose = std::any_of(block.items.begin(), block.items.end(),
                                               [](const Blocks& item) { return item.size() > 1; });
                std::string out;
                int number = 1;
                for (const Blocks& item : block.items) {
                    const std::string marker =
                        block.ordered ? std::to_string(number++) + ". " : std::string("- ");
                    if (!out.empty()) {
                        out += loose ? "\n\n" : "\n";
                    }
                    out += Indented(Write(item), marker, std::string(marker.size(), ' '));
                }
                return out;
            }
            case Block::Quote: {
                // Only the quote's first item is written, so the quote must have at least one
                // item.
                const std::string inner = Write(block.items.front());
                std::string out = "> ";
                for (std::size_t i = 0; i < inner.size(); ++i) {
                    if (inner[i] != '\n') {
                        out += inner[i];
                        continue;
                    }
                    // A blank line inside the quote becomes a bare ">", which keeps the quote
                    // going without trailing spaces.
                    out += i + 1 < inner.size() && inner[i + 1] == '\n' ? "\n>" : "\n> ";
                }
                return out;
            }
            case Block::Table: {
                std::size_t columns = 0;
                // The column count is the length of the widest row, and shorter rows are padded
                // with empty cells. The first row is the header, followed by the "---" delimiter
                // row.
                for (const auto& row : block.rows) {
                    columns = std::max(columns, row.size());
                }
                std::string out;
                for (std::size_t r = 0; r < block.rows.size(); ++r) {
                    out += "|";
                    for (std::size_t c = 0; c < columns; ++c) {
                        const auto& row = block.rows[r];
                        out += " " + (c < row.size() ? Cell(row[c]) : std::string()) + " |";
                    }
                    out += "\n";
                    if (r == 0) {
                        out += "|";
                        for (std::size_t c = 0; c < columns; ++c) {
                            out += " --- |";
                        }
                        out += "\n";
                    }
                }
                // Removes the newline after the last row.
                out.pop_back();
                return out;
            }
            case Block::Rule:
                return "---";
        }
        return {};
    }

    std::string_view linkBase_;
};

}  // namespace

std::string ArticleMarkdown(const SavedArticle& article, std::string_view linkBase) {
    const ArticleInfo& info = article.info;
    std::string out = "---\n";
    // Empty fields are left out. The dates are written bare, while the other fields go through
    // Quoted.
    const auto field = [&](const char* key, const std::string& value, bool quote) {
        if (!value.empty()) {
            out += std::string(key) + ": " + (quote ? Quoted(value) : value) + "\n";
        }
    };
    field("title", info.title, true);
    field("account", info.account, true);
    field("author", info.author, true);
    field("published", info.published, false);
    field("source", info.source, true);
    field("saved", info.saved, false);
    out += "---\n\n";
    const MarkdownWriter writer(linkBase);
    // The title follows "# ", so only its characters need escaping, plus a trailing '#'. An empty
    // title still produces "# ".
    std::string title = Escape(info.title);
    if (title.ends_with('#')) {
        title.insert(title.size() - 1, "\\");
    }
    out += "# " + title + "\n\n";
    const std::string body = writer.Write(article.body);
    out += body;
    // An empty body leaves the output ending with the blank line after the title.
    if (!body.empty()) {
        out += "\n";
    }
    return out;
}

}  // namespace tovrin
