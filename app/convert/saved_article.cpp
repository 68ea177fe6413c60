/*
 * Reads one saved article folder into a SavedArticle. ReadSavedArticle finds the page with
 * SavedPageOf, then reads and parses it. It takes the title, account, author, times, address and
 * cover from ReadArticleInfo, lets the folder's SavedRecords entry supply the address and saving
 * time, and has ReadArticleBody read the content. Script values are never run but scanned by hand:
 * ScriptValue finds `var name =`, ScriptString reads the quoted text with its escapes, and
 * DecodeReferences turns leftover HTML character references into UTF-8.
 */
#include "saved_article.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <chrono>

#include "article/article_page.h"
#include "article/page_fetch.h"
#include "common/text_helpers.h"
#include "platform/file_bytes.h"
#include "queue/download_history.h"

namespace tovrin {

namespace {

namespace fs = std::filesystem;

// Characters that may continue a script name, so that a search for `var ct` passes over `var ctx`.
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

// Writes the code point as one to four UTF-8 bytes chosen by its range, so 0x4E2D becomes E4 B8
// AD; code points from 0x110000 up add nothing.
void AppendUtf8(std::string& text, char32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x110000) {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads the digits as hexadecimal, so "4E2D" gives 20013; any other character, or no digits at
// all, gives nothing.
std::optional<char32_t> Hex(std::string_view digits) {
    char32_t value = 0;
    for (const char c : digits) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return digits.empty() ? std::nullopt : std::optional(value);
}

// The character references a page's script values still carry ("&amp;", "&#39;", "&#x4E2D;").
std::string DecodeReferences(std::string_view text) {
    // Named references are matched together with their semicolon; an unknown name, or one without
    // the semicolon, leaves the '&' and what follows as written.
    static const std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp;", "&"}, {"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}, {"apos;", "'"}, {"nbsp;", " "}};
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            decoded += text[i];
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        bool done = false;
        for (const auto& [name, value] : kNamed) {
            if (rest.starts_with(name)) {
                decoded += value;
                i += name.size();
                done = true;
                break;
            }
        }
        // The semicolon must lie within ten characters of the '&', which allows at most nine
        // decimal or eight hexadecimal digits, so neither stoul nor Hex can overflow.
        if (!done && rest.starts_with('#')) {
            const auto end = rest.find(';');
            if (end != std::string_view::npos && end <= 10) {
                const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
                const std::string_view digits = rest.substr(hex ? 2 : 1, end - (hex ? 2 : 1));
                std::optional<char32_t> code;
                if (hex) {
                    code = Hex(digits);
                } else if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
                               return c >= '0' && c <= '9';
                           })) {
                    code = static_cast<char32_t>(std::stoul(std::string(digits)));
                }
                // Zero and values past Unicode's last code point keep the reference as written.
                // Otherwise `i` moves onto the ';' and the loop's step passes it, so "&#39;" gives
                // "'".
                if (code && *code > 0 && *code < 0x110000) {
                    AppendUtf8(decoded, *code);
                    i += end + 1;
                    done = true;
                }
            }
        }
        if (!done) {
            decoded += '&';
        }
    }
    return decoded;
}

// A quoted script string from `at` (its opening quote), escapes decoded; `at` moves past it.
std::optional<std::string> ScriptString(std::string_view page, std::size_t& at) {
    if (at >= page.size() || (page[at] != '"' && page[at] != '\'')) {
        return std::nullopt;
    }
    const char quote = page[at++];
    std::string value;
    // A string that reaches a line break or the page's end without its closing quote is rejected
    // by the check after the loop.
    while (at < page.size() && page[at] != quote && page[at] != '\n') {
        if (page[at] != '\\' || at + 1 >= page.size()) {
            value += page[at++];
            continue;
        }
        const char escaped = page[at + 1];
        at += 2;
        if ((escaped == 'x' || escaped == 'u') && at + (escaped == 'x' ? 2 : 4) <= page.size()) {
            const std::size_t length = escaped == 'x' ? 2 : 4;
            if (const auto code = Hex(page.substr(at, length))) {
                AppendUtf8(value, *code);
                at += length;
                continue;
            }
        }
        value += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
    }
    if (at >= page.size() || page[at] != quote) {
        return std::nullopt;
    }
    ++at;
    return value;
}

// The first value the page's scripts give `var <name>` that is not empty: `var name = "..."`,
// with single quotes, wrapped in htmlDecode(...), or as `"" || "..."`.
std::string ScriptValue(std::string_view page, std::string_view name) {
    const std::string marker = "var " + std::string(name);
    // Each occurrence of the marker is tried in turn, so an empty value early in the page gives
    // way to a later one.
    for (auto at = page.find(marker); at != std::string_view::npos;
         at = page.find(marker, at + 1)) {
        std::size_t i = at + marker.size();
        if (i < page.size() && IsNameCharacter(page[i])) {
            continue;
        }
        const auto skipBlanks = [&] {
            while (i < page.size() && (page[i] == ' ' || page[i] == '\t')) {
                ++i;
            }
        };
        skipBlanks();
        if (i >= page.size() || page[i] != '=') {
            continue;
        }
        ++i;
        skipBlanks();
        if (page.substr(i).starts_with("htmlDecode(")) {
            i += 11;
        }
        // Up to three strings joined by `||` are tried. In `var msg_title = '' || "A &amp; B";`
        // the first is empty and the second gives "A & B".
        for (int alternative = 0; alternative < 3; ++alternative) {
            const auto value = ScriptString(page, i);
            if (!value) {
                break;
            }
            const std::string text(TrimControls(DecodeReferences(*value)));
            if (!text.empty()) {
                return text;
            }
            skipBlanks();
            if (!page.substr(i).starts_with("||")) {
                break;
            }
            i += 2;
            skipBlanks();
        }
    }
    return {};
}

// The text of an element, blanks collapsed and trimmed.
std::string TextContent(HtmlDocument::Element element) {
    std::string text;
    // Nodes are visited depth first with an explicit stack; children are pushed last to first so
    // that they pop in document order.
    std::vector<HtmlDocument::Node> stack{element};
    while (!stack.empty()) {
        const HtmlDocument::Node node = stack.back();
        stack.pop_back();
        for (const char c : HtmlDocument::Text(node)) {
            const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
            if (!blank) {
                text += c;
            } else if (!text.empty() && text.back() != ' ') {
                text += ' ';
            }
        }
        for (std::size_t i = HtmlDocument::ChildCount(node); i-- > 0;) {
            stack.push_back(HtmlDocument::Child(node, i));
        }
    }
    return std::string(TrimControls(text));
}

// The value comes from the first meta element whose property or name equals `key` and whose
// trimmed content is not empty.
std::string MetaContent(const HtmlDocument& document, std::string_view key) {
    for (const auto meta : document.ElementsByTagName("meta")) {
        const auto property = HtmlDocument::Attribute(meta, "property");
        const auto name = HtmlDocument::Attribute(meta, "name");
        if ((property && *property == key) || (name && *name == key)) {
            std::string content(
                TrimControls(HtmlDocument::Attribute(meta, "content").value_or("")));
            if (!content.empty()) {
                return content;
            }
        }
    }
    return {};
}

// Checks only the shape "2024-05-01": ten characters with dashes at 4 and 7 and digits or dashes
// elsewhere.
bool IsDate(std::string_view text) {
    return text.size() == 10 && text[4] == '-' && text[7] == '-' &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

// "2024/5/1 10:00:00" (or a date alone) as "2024-05-01T10:00:00"; empty when it is not a time.
std::string HistoryTimeIso(std::string_view text) {
    const QString written = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The form with a time is tried first. A date alone gives midnight, so "2024/5/1" becomes
    // "2024-05-01T00:00:00".
    for (const QString& format : {QStringLiteral("yyyy/M/d H:mm:ss"), QStringLiteral("yyyy/M/d")}) {
        const QDateTime moment = QDateTime::fromString(written, format);
        if (moment.isValid()) {
            return moment.toString(Qt::ISODate).toStdString();
        }
    }
    return {};
}

// The key under which SavedRecords stores and looks up a folder. weakly_canonical resolves what
// exists of the path, with lexical normalization when it fails. Trailing separators are removed,
// keeping a lone root, so "a/b/" and "a/b" meet.
std::string FolderKey(const fs::path& folder) {
    std::error_code ec;
    fs::path normal = fs::weakly_canonical(folder, ec);
    if (ec) {
        normal = folder.lexically_normal();
    }
    std::string key = normal.string();
    while (key.size() > 1 && key.back() == fs::path::preferred_separator) {
        key.pop_back();
    }
    return key;
}

// Drops a trailing separator so that filename() gives the folder's own name: "saved/Article/"
// becomes "saved/Article".
fs::path Plain(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

}  // namespace

SavedRecords::SavedRecords(const IniFile& history) {
    std::string name;
    Record record;
    std::string folder;
    // Visit reports each section before its keys. `keep` stores the section just read when the
    // next one starts and once more after the last. Keys before any section are passed over
    // because `name` is still empty.
    const auto keep = [&] {
        if (!name.empty()) {
            if (!folder.empty()) {
                // An entry is filed by its folder only when it names one, and always by its
                // section name; a later section with the same folder or name replaces the earlier
                // one.
                byFolder_[FolderKey(fs::u8path(folder))] = record;
            }
            byName_[name] = record;
        }
    };
    history.Visit(
        [&](std::string_view section) {
            keep();
            name = section;
            record = {};
            folder.clear();
        },
        [&](std::string_view key, std::string_view value) {
            // Keys match in any case, and within a section the first value of a key wins over
            // repeats.
            if (EqualsIgnoreCase(key, kHistoryLink) && record.link.empty()) {
                record.link = value;
            } else if (EqualsIgnoreCase(key, kHistoryTime) && record.time.empty()) {
                record.time = value;
            } else if (EqualsIgnoreCase(key, kHistoryFolder) && folder.empty()) {
                folder = value;
            }
        });
    keep();
}

std::optional<SavedRecords::Record> SavedRecords::Find(const fs::path& folder) const {
    // The folder's path is tried first. When that fails, the section names are compared with the
    // folder's name passed through IniName.
    if (const auto found = byFolder_.find(FolderKey(folder)); found != byFolder_.end()) {
        return found->second;
    }
    if (const auto found = byName_.find(IniName(Plain(folder).filename().string()));
        found != byName_.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::string FolderLink(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const fs::path relative = fs::relative(to, from, ec);
    // A failed or empty relative path, or ".", means the same folder and gives no prefix.
    // Otherwise the trailing '/' lets a file name follow directly, as in
    // "../文章/Images/00031.jpeg".
    if (ec || relative.empty() || relative == ".") {
        return {};
    }
    return EncodeUrlPath(relative.generic_string()) + "/";
}

std::optional<fs::path> SavedPageOf(const fs::path& folder) {
    const fs::path plain = Plain(folder);
    std::error_code ec;
    const fs::path named = plain / (plain.filename().string() + ".html");
    if (fs::is_regular_file(named, ec)) {
        return named;
    }
    std::optional<fs::path> only;
    // Without a page named after the folder, the folder must hold exactly one page not starting
    // with '.' whose extension reads .html in any case. An error while stepping through the folder
    // ends the scan.
    for (fs::directory_iterator entry(plain, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        if (entry->is_regular_file(ec) &&
            LowerAscii(entry->path().extension().string()) == ".html" && !name.starts_with('.')) {
            if (only) {
                return std::nullopt;  // several pages: none is surely the article's
            }
            only = entry->path();
        }
    }
    return only;
}

ArticleInfo ReadArticleInfo(std::string_view page, const HtmlDocument& document,
                            std::string_view fallbackTitle) {
    ArticleInfo info;
    // The title is taken from the first source that gives one: the page's title, the msg_title
    // script value, the first h1 with text, then the folder's name.
    info.title = PageTitle(document);
    if (info.title.empty()) {
        info.title = ScriptValue(page, "msg_title");
    }
    if (info.title.empty()) {
        for (const auto heading : document.ElementsByTagName("h1")) {
            info.title = TextContent(heading);
            if (!info.title.empty()) {
                break;
            }
        }
    }
    if (info.title.empty()) {
        info.title = fallbackTitle;
    }
    info.account = ScriptValue(page, "nickname");
    if (info.account.empty()) {
        if (const auto name = document.ElementById("js_name")) {
            info.account = TextContent(name);
        }
    }
    info.author = MetaContent(document, "author");
    if (info.author.empty()) {
        info.author = ScriptValue(page, "author");
    }
    // `ct` is taken as seconds since the epoch, and at most twelve digits keep stoll in range;
    // 1521408600 gives "2018-03-19T05:30:00+08:00".
    if (const std::string ct = ScriptValue(page, "ct");
        !ct.empty() && ct.size() <= 12 &&
        std::all_of(ct.begin(), ct.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // WeChat shows an article's time in China's time.
        info.published = QDateTime::fromSecsSinceEpoch(std::stoll(ct), QTimeZone(8 * 3600))
                             .toString(Qt::ISODate)
                             .toStdString();
    }
    // Without `ct`, only a date is kept: a date-shaped publish_time value, or else the first ten
    // characters of the publish_time element.
    if (info.published.empty()) {
        if (const std::string date = ScriptValue(page, "publish_time"); IsDate(date)) {
            info.published = date;
        } else if (const auto shown = document.ElementById("publish_time");
                   shown && IsDate(TextContent(shown).substr(0, 10))) {
            info.published = TextContent(shown).substr(0, 10);
        }
    }
    info.source = ScriptValue(page, "msg_link");
    if (info.source.empty()) {
        info.source = MetaContent(document, "og:url");
    }
    // Both candidates are read, and the first that is a path under Images/ is kept, so a cover
    // given as a web address is ignored.
    for (const std::string& cover :
         {ScriptValue(page, "msg_cdn_url"), MetaContent(document, "og:image")}) {
        if (cover.starts_with("Images/") && info.cover.empty()) {
            info.cover = cover;
        }
    }
    return info;
}

Result<SavedArticle> ReadSavedArticle(const fs::path& folder, const SavedRecords& records) {
    SavedArticle article;
    article.folder = Plain(folder);
    const std::optional<fs::path> page = SavedPageOf(article.folder);
    if (!page) {
        return Status::Failed("这里没有保存的文章：" + article.folder.string());
    }
    article.page = *page;
    std::error_code ec;
    if (fs::file_size(*page, ec) > kMaxPageSize) {
        return Status::Failed("文章页面超过 64 MB，不像是一篇文章：" + page->string());
    }
    std::optional<std::string> bytes = ReadFileBytes(*page);
    if (!bytes) {
        return Status::Failed("无法读取文章页面：" + page->string());
    }
    // Invalid UTF-8 is passed through SanitizeUtf8 before parsing, and the raw bytes are released
    // so that only one copy of the page is held.
    std::string text = IsValidUtf8(*bytes) ? std::move(*bytes) : SanitizeUtf8(*bytes);
    bytes.reset();
    // A UTF-8 byte order mark is removed so that it does not reach the parser as text.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    const auto document = HtmlDocument::Parse(text);
    if (!document) {
        return Status::Failed("文章页面的结构过于复杂，无法解析：" + page->string());
    }
    article.info = ReadArticleInfo(text, *document, article.folder.filename().string());
    // A cover path that the page names but the folder lacks is dropped.
    if (!article.info.cover.empty() &&
        !fs::is_regular_file(article.folder / fs::u8path(article.info.cover), ec)) {
        article.info.cover.clear();
    }
    // The history's link, when not empty, replaces the page's address. Its time is used only if
    // HistoryTimeIso can read it.
    if (const auto record = records.Find(article.folder)) {
        if (!record->link.empty()) {
            article.info.source = record->link;
        }
        article.info.saved = HistoryTimeIso(record->time);
    }
    // With no readable history time, the page file's last write time is used instead. It is
    // converted from the file clock to system time and written in this machine's local time.
    if (article.info.saved.empty()) {
        const auto written = fs::last_write_time(*page, ec);
        if (!ec) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(written).time_since_epoch());
            article.info.saved =
                QDateTime::fromSecsSinceEpoch(seconds.count()).toString(Qt::ISODate).toStdString();
        }
    }
    article.body = ReadArticleBody(*document, article.folder);
    return article;
}

}  // namespace tovrin
