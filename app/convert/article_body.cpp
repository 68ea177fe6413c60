/*
 * Reads an article page's content element into a list of blocks, each holding inline spans, for
 * conversion. BodyReader walks the HTML tree depth first and carries a Look of style bits and a
 * link down into children. Inline text gathers in paragraph_, and Flush closes it into a Paragraph
 * or Heading block whenever a block element, a large picture or another block of its own begins.
 * Lists, quotes and table cells build their content by setting blocks_ aside and swapping it back.
 * Media are matched to files in the article folder's Videos and Musics subfolders, and unmatched
 * files are appended at the end under a heading of their own.
 */
#include "article_body.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "article/article_page.h"
#include "common/text_helpers.h"
#include "core/queue_entry.h"

namespace tovrin {

namespace {

namespace fs = std::filesystem;
using Node = HtmlDocument::Node;
using NodeKind = HtmlDocument::NodeKind;

bool OneOf(std::string_view tag, std::initializer_list<std::string_view> tags) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Elements that hold nothing a reader of the article sees.
bool IsUnseen(std::string_view tag) {
    // A media placeholder met under one of these tags is still read, because Walk checks for a
    // placeholder before dropping an unseen tag.
    return OneOf(tag,
                 {"script", "style",  "noscript", "template", "head",  "title",        "meta",
                  "link",   "svg",    "math",     "button",   "input", "select",       "textarea",
                  "iframe", "object", "embed",    "canvas",   "map",   "mp-style-type"});
}

// Elements that begin and end a block of their own (the rest run within a line).
bool IsBlockTag(std::string_view tag) {
    return OneOf(tag, {"address",
                       "article",
                       "aside",
                       "center",
                       "dd",
                       "details",
                       "dialog",
                       "div",
                       "dl",
                       "dt",
                       "fieldset",
                       "figcaption",
                       "figure",
                       "footer",
                       "form",
                       "header",
                       "hgroup",
                       "li",
                       "main",
                       "nav",
                       "p",
                       "section",
                       "summary",
                       "tr",
                       "td",
                       "th",
                       "caption",
                       "body",
                       "html",
                       "mpprofile",
                       "mp-common-profile"});
}

// The style attribute without blanks, in lower case: "font-weight:bold;color:red".
std::string CompactStyle(HtmlDocument::Element element) {
    // Blanks are dropped so that a search for "display:none" also matches "display: none" as
    // written on the page.
    std::string style;
    for (const char c : HtmlDocument::Attribute(element, "style").value_or(std::string())) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            style += FoldAscii(c);
        }
    }
    return style;
}

bool Hidden(HtmlDocument::Element element, const std::string& style) {
    // A hidden attribute counts whatever its value is, even an empty one.
    return style.find("display:none") != std::string::npos ||
           HtmlDocument::Attribute(element, "hidden").has_value();
}

// The look an element gives its text, by its tag and its style.
unsigned StyleOf(std::string_view tag, const std::string& style) {
    unsigned look = 0;
    // The tag gives at most one look, and the style then adds more, so a b element styled
    // font-style:italic is both bold and italic.
    if (tag == "strong" || tag == "b") {
        look |= Span::Bold;
    } else if (tag == "em" || tag == "i" || tag == "cite" || tag == "var") {
        look |= Span::Italic;
    } else if (tag == "del" || tag == "s" || tag == "strike") {
        look |= Span::Strike;
    } else if (tag == "code" || tag == "kbd" || tag == "samp" || tag == "tt") {
        look |= Span::Code;
    }
    // Only these keyword and numeric weights count as bold; font-weight:500 and lighter weights
    // stay plain.
    for (const char* bold : {"font-weight:bold", "font-weight:bolder", "font-weight:600",
                             "font-weight:700", "font-weight:800", "font-weight:900"}) {
        if (style.find(bold) != std::string::npos) {
            look |= Span::Bold;
        }
    }
    if (style.find("font-style:italic") != std::string::npos ||
        style.find("font-style:oblique") != std::string::npos) {
        look |= Span::Italic;
    }
    if (style.find("line-through") != std::string::npos) {
        look |= Span::Strike;
    }
    return look;
}

// A number of CSS pixels from "64", "64px" or a style's "width:64px"; none when not given so.
std::optional<double> Pixels(std::string_view text) {
    // Reads the leading run of digits and dots. "64px" and "64;" both give 64, while "64%" and
    // "4em" give none because what follows is not px, ';' or '!'.
    std::size_t digits = 0;
    while (digits < text.size() &&
           ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.')) {
        ++digits;
    }
    const std::string_view rest = text.substr(digits);
    if (digits == 0 || !(rest.empty() || rest.starts_with("px") || rest.starts_with(';') ||
                         rest.starts_with('!'))) {
        return std::nullopt;
    }
    return std::strtod(std::string(text.substr(0, digits)).c_str(), nullptr);
}

// Whether a picture is drawn within a line, as large as its letters: an emoji, or an icon no
// wider than this.
constexpr double kSmallPicture = 64;

bool IsSmallPicture(HtmlDocument::Element image, const std::string& style) {
    // A class name that holds "emoji" anywhere makes the picture small, whatever its width.
    if (HtmlDocument::ClassName(image).find("emoji") != std::string::npos) {
        return true;
    }
    std::optional<double> width;
    // A width property counts only at the start of the style or right after a semicolon, so
    // "max-width:" is not read as a width.
    if (const auto at = style.find("width:");
        at != std::string::npos && (at == 0 || style[at - 1] == ';')) {
        width = Pixels(std::string_view(style).substr(at + 6));
    }
    if (!width) {
        // The width attribute is read only when the style gives no usable width.
        width = Pixels(HtmlDocument::Attribute(image, "width").value_or(std::string()));
    }
    // A width of 64 is small and 65 is not; a width of 0, or no width at all, reads as a large
    // picture.
    return width && *width > 0 && *width <= kSmallPicture;
}

// Characters a page uses that show nothing: zero-width spaces and byte order marks.
bool IsInvisible(std::string_view text, std::size_t at) {
    // Both marks are three bytes in UTF-8; when one matches, the caller skips the other two.
    return text.compare(at, 3, "\xE2\x80\x8B") == 0 || text.compare(at, 3, "\xEF\xBB\xBF") == 0;
}

// Addresses a reader can follow from a converted article.
bool IsFollowable(std::string_view href) {
    const std::string lower = LowerAscii(href.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://") ||
           lower.starts_with("mailto:");
}

// Structure deeper than this is read as plain text, so no page can exhaust the stack.
constexpr int kMaxStructureDepth = 256;

class BodyReader {
  public:
    explicit BodyReader(fs::path folder) : folder_(std::move(folder)) {}

    // The Flush after the walk closes the last paragraph. Unshown media are added only now,
    // because shown_ is complete once the walk is done. blocks_ is moved out, so a reader serves a
    // single Read.
    Blocks Read(Node root) {
        Walk(root, {}, 0);
        Flush();
        AddUnshownMedia();
        return std::move(blocks_);
    }

  private:
    struct Look {
        unsigned style = Span::Plain;
        std::string link;
    };

    // Dispatches on the node's kind and tag. look carries the inherited style and link down the
    // tree, and depth counts nesting for the depth limit.
    void Walk(Node node, const Look& look, int depth) {
        if (HtmlDocument::Kind(node) == NodeKind::Text) {
            AddText(HtmlDocument::Text(node), look);
            return;
        }
        if (HtmlDocument::Kind(node) != NodeKind::Element) {
            return;
        }
        // Past the limit, the subtree becomes plain text through RawText, which walks with its own
        // stack and does not recurse.
        if (depth > kMaxStructureDepth) {
            AddTextOf(node, look);
            return;
        }
        const std::string tag = HtmlDocument::TagName(node);
        const std::string style = CompactStyle(node);
        const auto placeholder = ReadMediaPlaceholder(node);
        // Hidden is checked only below the root, so a hidden content element is still read. A
        // placeholder lets an unseen tag through, but it does not override being hidden.
        if ((IsUnseen(tag) && !placeholder) || (depth > 0 && Hidden(node, style))) {
            return;
        }
        if (placeholder) {
            AddPlaceholder(*placeholder);
        } else if (tag == "video" || tag == "audio") {
            AddPlayer(node, tag == "video" ? Block::Video : Block::Audio);
        } else if (tag == "img") {
            AddImage(node, style, look);
        } else if (tag == "br") {
            AddBreak(look);
        } else if (tag == "hr") {
            Add({.kind = Block::Rule});
        } else if (tag == "pre") {
            AddCode(node);
        } else if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
            Flush();
            // The outer level is restored afterwards, and the Flush on each side makes the
            // heading's text a block of its own: an h2 element with "Title" gives one Heading
            // block of level 2.
            const int outer = std::exchange(heading_, tag[1] - '0');
            WalkChildren(node, look, depth);
            Flush();
            heading_ = outer;
        } else if (tag == "ul" || tag == "ol") {
            AddList(node, tag == "ol", look, depth);
        } else if (tag == "blockquote") {
            Block quote{.kind = Block::Quote};
            // A quote's content is collected as a separate list of blocks, and a quote that yields
            // no blocks is dropped.
            quote.items.push_back(Collect(node, look, depth));
            if (!quote.items.front().empty()) {
                Add(std::move(quote));
            }
        } else if (tag == "table") {
            AddTable(node, look, depth);
        } else if (IsBlockTag(tag)) {
            Flush();
            WalkChildren(node, look, depth);
            Flush();
        } else {
            // Any other tag runs within the line and adds its look to the one its parent gave. A
            // link replaces the outer link only when it is followable; otherwise the outer link
            // carries on.
            Look inner = look;
            inner.style |= StyleOf(tag, style);
            if (tag == "a") {
                const std::string href = HtmlDocument::Attribute(node, "href").value_or("");
                if (IsFollowable(href)) {
                    inner.link = std::string(TrimControls(href));
                }
            }
            WalkChildren(node, inner, depth);
        }
    }

    void WalkChildren(Node node, const Look& look, int depth) {
        for (std::size_t i = 0; i < HtmlDocument::ChildCount(node); ++i) {
            Walk(HtmlDocument::Child(node, i), look, depth + 1);
        }
    }

    // The element's content as blocks of their own (a list item, a quote, a table cell).
    Blocks Collect(Node node, const Look& look, int depth) {
        // blocks_ is set aside so that the element builds a fresh list. heading_ is reset so that
        // content inside a heading is not read as heading text. The Code look is not carried in,
        // while the other looks and the link are.
        Flush();
        Blocks outer = std::move(blocks_);
        blocks_.clear();
        const int heading = std::exchange(heading_, 0);
        WalkChildren(node, {.style = look.style & ~Span::Code, .link = look.link}, depth);
        Flush();
        heading_ = heading;
        // exchange returns the collected blocks and puts the outer blocks back in place.
        return std::exchange(blocks_, std::move(outer));
    }

    void AddText(std::string_view text, const Look& look) {
        // Runs of whitespace, no-break spaces included, collapse to one blank. lastBlank_ persists
        // across calls, so text nodes "a " and " b" give the single text "a b" once Append merges
        // them.
        std::string collapsed;
        collapsed.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const bool nbsp = c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || nbsp) {
                i += nbsp ? 1 : 0;
                if (!lastBlank_) {
                    collapsed += ' ';
                    lastBlank_ = true;
                }
            } else if (IsInvisible(text, i)) {
                // Together with the loop's ++i, this skips all three bytes of the invisible mark.
                i += 2;
            } else {
                collapsed += c;
                lastBlank_ = false;
            }
        }
        Append({.text = std::move(collapsed), .style = look.style, .link = look.link});
    }

    void AddBreak(const Look& look) {
        Append({.text = "\n", .style = look.style, .link = look.link});
        // A break counts as a blank, so the blank that follows it in the source is dropped.
        lastBlank_ = true;
    }

    void Append(Span span) {
        // Empty text with no picture adds nothing, not even a span that would break a merge.
        if (span.text.empty() && span.picture.empty()) {
            return;
        }
        if (!paragraph_.empty()) {
            Span& last = paragraph_.back();
            // Neighbouring text spans with the same look and link merge into one. Pictures and
            // breaks always stay spans of their own.
            if (last.picture.empty() && span.picture.empty() && last.text != "\n" &&
                span.text != "\n" && last.style == span.style && last.link == span.link) {
                last.text += span.text;
                return;
            }
        }
        paragraph_.push_back(std::move(span));
    }

    // Ends the paragraph at work: blanks and line breaks at its ends go, runs of breaks become
    // one, and a paragraph with nothing to show is dropped.
    void Flush() {
        Inlines spans = std::exchange(paragraph_, {});
        // Set to true so that whitespace at the start of the next paragraph collapses to nothing.
        lastBlank_ = true;
        Inlines kept;
        for (Span& span : spans) {
            const bool isBreak = span.text == "\n";
            // Breaks at the start and repeated breaks are dropped, and the loop below removes
            // trailing ones. So a, break, break, b, break becomes a, break, b.
            if (isBreak && (kept.empty() || kept.back().text == "\n")) {
                continue;
            }
            kept.push_back(std::move(span));
        }
        while (!kept.empty() && kept.back().text == "\n") {
            kept.pop_back();
        }
        const auto trim = [](Span& span, bool front) {
            if (!span.picture.empty() || span.text == "\n") {
                return;
            }
            if (front) {
                span.text.erase(0, span.text.find_first_not_of(' '));
            } else {
                span.text.erase(span.text.find_last_not_of(' ') + 1);
            }
        };
        for (std::size_t i = 0; i < kept.size(); ++i) {  // blanks after a break go too
            if (i == 0 || kept[i - 1].text == "\n") {
                trim(kept[i], true);
            }
            if (i + 1 == kept.size() || kept[i + 1].text == "\n") {
                trim(kept[i], false);
            }
        }
        // Removes spans that trimming emptied.
        std::erase_if(kept,
                      [](const Span& span) { return span.text.empty() && span.picture.empty(); });
        // A paragraph made only of blanks and breaks, with no picture, is dropped.
        const bool shows = std::any_of(kept.begin(), kept.end(), [](const Span& span) {
            return !span.picture.empty() || span.text.find_first_not_of(" \n") != std::string::npos;
        });
        if (shows) {
            // heading_ picks the kind: a level above 0 makes a Heading block of that level.
            blocks_.push_back({.kind = heading_ > 0 ? Block::Heading : Block::Paragraph,
                               .level = heading_,
                               .inlines = std::move(kept)});
        }
    }

    // A block of its own after the paragraph at work (a heading's text after a picture in it is
    // heading still).
    void Add(Block block) {
        Flush();
        blocks_.push_back(std::move(block));
    }

    // The path of a file of the article folder a page links to ("Images/00001.jpeg"); empty for
    // an address outside it.
    std::string LocalPath(std::string_view source) const {
        // Rejects addresses with a scheme, absolute paths, data addresses and any "..", then cuts
        // off a query or fragment.
        std::string path(TrimControls(source));
        if (path.starts_with("./")) {
            path.erase(0, 2);
        }
        if (path.empty() || path.find("://") != std::string::npos || path.starts_with('/') ||
            path.starts_with("data:") || path.find("..") != std::string::npos) {
            return {};
        }
        path = path.substr(0, path.find_first_of("?#"));
        std::error_code ec;
        // Percent-decodes only when no file has the name as written and the name holds a '%'. For
        // example, "Images/a%20b.jpg" becomes "Images/a b.jpg" when no file has the encoded name.
        if (!fs::exists(folder_ / fs::u8path(path), ec) && path.find('%') != std::string::npos) {
            path = QByteArray::fromPercentEncoding(QByteArray::fromStdString(path)).toStdString();
        }
        return path;
    }

    void AddImage(Node image, const std::string& style, const Look& look) {
        const std::string path = LocalPath(HtmlDocument::Attribute(image, "src").value_or(""));
        if (path.empty()) {
            return;  // a picture the program did not save: none to show offline
        }
        // A small picture goes inline as a picture span. Setting lastBlank_ to false keeps the
        // blank that follows it.
        if (IsSmallPicture(image, style)) {
            Append({.style = look.style, .link = look.link, .picture = path});
            lastBlank_ = false;
            return;
        }
        // A large picture closes the paragraph and becomes a Picture block carrying its alt text.
        Add({.kind = Block::Picture,
             .path = path,
             .text = HtmlDocument::Attribute(image, "alt").value_or("")});
    }

    void AddPlayer(Node player, Block::Kind kind) {
        std::string source = HtmlDocument::Attribute(player, "src").value_or("");
        // When the element has no src, the first source child with a non-empty src is used.
        for (std::size_t i = 0; source.empty() && i < HtmlDocument::ChildCount(player); ++i) {
            const Node child = HtmlDocument::Child(player, i);
            if (HtmlDocument::Kind(child) == NodeKind::Element &&
                HtmlDocument::TagName(child) == "source") {
                source = HtmlDocument::Attribute(child, "src").value_or("");
            }
        }
        const std::string path = LocalPath(source);
        if (path.empty()) {
            return;
        }
        // Recorded so that placeholder matching and the list of unshown media both skip this file.
        shown_.insert(path);
        std::string name = HtmlDocument::Attribute(player, "title").value_or("");
        // The title names the block; without one, the file name does.
        Add({.kind = kind,
             .path = path,
             .text = name.empty() ? fs::u8path(path).filename().string() : name});
    }

    // A placeholder of a page saved before the page played its media: the file the folder holds
    // for it, found by the name the program gives such a file.
    void AddPlaceholder(const MediaPlaceholder& placeholder) {
        // A placeholder without an id is never treated as a repeat.
        if (!placeholder.id.empty() && !placeholders_.insert(placeholder.id).second) {
            return;  // a copy of one already met (pages captured after their scripts ran)
        }
        const bool video = placeholder.kind == MediaPlaceholder::Video;
        const std::string key = video ? placeholder.id : SafeFileName(placeholder.name);
        std::string best;
        // Among the fitting files not shown yet, the one with the longest stem wins. With the key
        // "spring", the files "spr", "spring" and "spring-singer" all fit, and "spring-singer" is
        // taken.
        for (const std::string& path : MediaFiles(video ? "Videos" : "Musics")) {
            const std::string stem = fs::u8path(path).stem().string();
            // A voice clip's or song's file is named after the start of its name (up to a blank),
            // a song's with its singer after it; a Tencent video's after its id.
            const bool fits = video ? !key.empty() && stem.find(key) != std::string::npos
                                    : !key.empty() && !stem.empty() &&
                                          (key.starts_with(stem) || stem.starts_with(key));
            if (fits && !shown_.contains(path) && stem.size() > best.size()) {
                best = path;
            }
        }
        // A placeholder with no matching file still becomes a block, with an empty path.
        if (!best.empty()) {
            shown_.insert(best);
        }
        const std::string name = !placeholder.name.empty() ? placeholder.name
                                 : best.empty()            ? std::string()
                                                           : fs::u8path(best).filename().string();
        Add({.kind = video ? Block::Video : Block::Audio, .path = best, .text = name});
    }

    // The media files of one of the article's folders, as paths in the article folder, by name.
    const std::vector<std::string>& MediaFiles(const std::string& sub) {
        // Each subfolder is listed once and then cached. A missing folder or a listing error
        // leaves the list empty or cut short at the error.
        auto [it, fresh] = media_.try_emplace(sub);
        if (fresh) {
            std::error_code ec;
            for (fs::directory_iterator entry(folder_ / sub, ec), end; !ec && entry != end;
                 entry.increment(ec)) {
                const std::string name = entry->path().filename().string();
                const std::string extension = LowerAscii(entry->path().extension().string());
                if (entry->is_regular_file(ec) &&
                    (extension == ".mp4" || extension == ".mp3" || extension == ".m4a")) {
                    it->second.push_back(sub + "/" + name);
                }
            }
            // Sorted because directory order is unspecified, which keeps both matching and the
            // unshown list in name order.
            std::sort(it->second.begin(), it->second.end());
        }
        return it->second;
    }

    // Media files the page does not show (a video known only by its id in the page's scripts):
    // at the end, under a heading of their own.
    void AddUnshownMedia() {
        // sub[0] tells Videos from Musics; this runs after the walk, so every file the body placed
        // is already in shown_.
        Blocks rest;
        for (const char* sub : {"Videos", "Musics"}) {
            for (const std::string& path : MediaFiles(sub)) {
                if (!shown_.contains(path)) {
                    rest.push_back({.kind = sub[0] == 'V' ? Block::Video : Block::Audio,
                                    .path = path,
                                    .text = fs::u8path(path).filename().string()});
                }
            }
        }
        if (!rest.empty()) {
            blocks_.push_back(
                {.kind = Block::Heading, .level = 2, .inlines = {{.text = "文中的视频和音频"}}});
            std::move(rest.begin(), rest.end(), std::back_inserter(blocks_));
        }
    }

    // Counts the code children first. With more than one, each child is taken as a line and given
    // a newline if it lacks one.
    void AddCode(Node pre) {
        std::string text;
        std::size_t codeLines = 0;
        for (std::size_t i = 0; i < HtmlDocument::ChildCount(pre); ++i) {
            const Node child = HtmlDocument::Child(pre, i);
            codeLines += HtmlDocument::Kind(child) == NodeKind::Element &&
                         HtmlDocument::TagName(child) == "code";
        }
        // WeChat's code blocks hold a code element for each line.
        for (std::size_t i = 0; i < HtmlDocument::ChildCount(pre); ++i) {
            RawText(HtmlDocument::Child(pre, i), text);
            if (codeLines > 1 && !text.ends_with('\n')) {
                text += '\n';
            }
        }
        // Trailing newlines and blanks are cut, and exactly one newline is added back. An
        // all-blank block is dropped, since npos + 1 erases from 0.
        text.erase(text.find_last_not_of("\n ") + 1);
        if (!text.empty()) {
            Add({.kind = Block::Code, .text = text + "\n"});
        }
    }

    // The text of a subtree as written, line breaks kept; depth first with a stack of its own.
    static void RawText(Node top, std::string& text) {
        // Children are pushed in reverse so that they come off the stack in page order. A br gives
        // a newline, and unseen elements are skipped whole.
        std::vector<Node> stack{top};
        while (!stack.empty()) {
            const Node node = stack.back();
            stack.pop_back();
            if (HtmlDocument::Kind(node) == NodeKind::Text) {
                text += HtmlDocument::Text(node);
            } else if (HtmlDocument::Kind(node) == NodeKind::Element) {
                const std::string tag = HtmlDocument::TagName(node);
                if (tag == "br") {
                    text += '\n';
                } else if (!IsUnseen(tag)) {
                    for (std::size_t i = HtmlDocument::ChildCount(node); i-- > 0;) {
                        stack.push_back(HtmlDocument::Child(node, i));
                    }
                }
            }
        }
    }

    void AddTextOf(Node node, const Look& look) {
        std::string text;
        RawText(node, text);
        AddText(text, look);
    }

    void AddList(Node list, bool ordered, const Look& look, int depth) {
        // Each li becomes one item of blocks. Items and a list that yield nothing are dropped.
        Block block{.kind = Block::List, .ordered = ordered};
        for (std::size_t i = 0; i < HtmlDocument::ChildCount(list); ++i) {
            const Node child = HtmlDocument::Child(list, i);
            const bool item = HtmlDocument::Kind(child) == NodeKind::Element &&
                              HtmlDocument::TagName(child) == "li";
            Blocks blocks;
            if (item) {
                blocks = Collect(child, look, depth + 1);
            } else {  // text or a stray element between the items: an item of its own
                Flush();
                // Unlike Collect, this keeps heading_ and the Code look for the stray content.
                Blocks outer = std::exchange(blocks_, {});
                Walk(child, look, depth + 1);
                Flush();
                blocks = std::exchange(blocks_, std::move(outer));
            }
            if (!blocks.empty()) {
                block.items.push_back(std::move(blocks));
            }
        }
        if (!block.items.empty()) {
            Add(std::move(block));
        }
    }

    void AddTable(Node table, const Look& look, int depth) {
        Block block{.kind = Block::Table};
        // The rows of this table, not of tables inside its cells.
        std::vector<std::pair<Node, int>> stack{{table, depth}};
        std::vector<std::pair<Node, int>> rows;
        while (!stack.empty()) {
            const auto [node, at] = stack.back();
            stack.pop_back();
            for (std::size_t i = HtmlDocument::ChildCount(node); i-- > 0;) {
                const Node child = HtmlDocument::Child(node, i);
                if (HtmlDocument::Kind(child) != NodeKind::Element) {
                    continue;
                }
                const std::string tag = HtmlDocument::TagName(child);
                if (tag == "tr") {
                    rows.emplace_back(child, at + 1);
                } else if (tag == "thead" || tag == "tbody" || tag == "tfoot") {
                    stack.emplace_back(child, at + 1);
                }
            }
        }
        std::reverse(rows.begin(), rows.end());
        // Rows come out of the stack by section, each section's rows reversed: put them back
        // in page order.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            // Compares source positions; a row without a recorded position sorts as if it began at
            // the default range's start.
            return HtmlDocument::WrittenAt(a.first).value_or(HtmlDocument::SourceRange{}).begin <
                   HtmlDocument::WrittenAt(b.first).value_or(HtmlDocument::SourceRange{}).begin;
        });
        // Each td or th is collected as its own list of blocks. A row whose cells are all empty is
        // dropped, while rows that are kept hold their empty cells too, so cell positions stay
        // aligned.
        for (const auto& [row, at] : rows) {
            std::vector<Blocks> cells;
            bool any = false;
            for (std::size_t i = 0; i < HtmlDocument::ChildCount(row); ++i) {
                const Node cell = HtmlDocument::Child(row, i);
                if (HtmlDocument::Kind(cell) == NodeKind::Element &&
                    OneOf(HtmlDocument::TagName(cell), {"td", "th"})) {
                    cells.push_back(Collect(cell, look, at + 1));
                    any = any || !cells.back().empty();
                }
            }
            if (any) {
                block.rows.push_back(std::move(cells));
            }
        }
        if (!block.rows.empty()) {
            Add(std::move(block));
        }
    }

    fs::path folder_;
    // Finished blocks; Collect and AddList swap this aside while they build nested content.
    Blocks blocks_;
    // The spans of the paragraph being read, not yet flushed.
    Inlines paragraph_;
    // Whether the text gathered so far ends in a blank, so that a following blank is dropped; it
    // is true at a paragraph's start.
    bool lastBlank_ = true;
    int heading_ = 0;                     // the level of the heading being read, 0 outside headings
    std::set<std::string> shown_;         // media files the body shows
    std::set<std::string> placeholders_;  // ids of the media placeholders met
    // Media file lists by subfolder name, filled on first use by MediaFiles.
    std::map<std::string, std::vector<std::string>> media_;
};

}  // namespace

Blocks ReadArticleBody(const HtmlDocument& document, const std::filesystem::path& folder) {
    // The element with id js_content is read as the article when present; otherwise the whole body
    // is read.
    HtmlDocument::Element root = document.ElementById("js_content");
    if (!root) {
        root = document.Body();
    }
    return BodyReader(folder).Read(root);
}

// Joins the span texts only. Pictures add nothing, and breaks stay as newlines.
std::string PlainText(const Inlines& inlines) {
    std::string text;
    for (const Span& span : inlines) {
        text += span.text;
    }
    return text;
}

}  // namespace tovrin
