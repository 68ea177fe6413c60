#include "html_document.h"

#include <gumbo.h>

#include <algorithm>
#include <cassert>
#include <initializer_list>

#include "common/text_helpers.h"

namespace tovrin {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool OneOf(std::string_view tag, std::initializer_list<std::string_view> tags) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Tags that never hold children.
bool IsVoid(std::string_view tag) {
    return OneOf(
        tag, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
              "source", "track", "wbr", "keygen", "basefont", "bgsound", "frame"});
}

// The parser's "special" elements: an end tag of another element never closes them.
bool IsSpecial(std::string_view tag) {
    return OneOf(
               tag,
               {"address",  "applet",  "article",  "aside",      "blockquote", "body",    "button",
                "caption",  "center",  "colgroup", "dd",         "details",    "dir",     "div",
                "dl",       "dt",      "fieldset", "figcaption", "figure",     "footer",  "form",
                "frameset", "h1",      "h2",       "h3",         "h4",         "h5",      "h6",
                "head",     "header",  "hgroup",   "html",       "li",         "listing", "main",
                "marquee",  "menu",    "nav",      "noscript",   "object",     "ol",      "p",
                "pre",      "section", "select",   "summary",    "table",      "tbody",   "td",
                "template", "tfoot",   "th",       "thead",      "tr",         "ul"}) ||
           IsVoid(tag);
}

// Where a search for an open element of a special tag stops.
bool IsScopeBoundary(std::string_view tag) {
    return OneOf(tag, {"applet", "caption", "html", "table", "td", "th", "marquee", "object",
                       "template", "button"});
}

// Where a search for an open li, dd or dt stops.
bool EndsListItemSearch(std::string_view tag) {
    return IsSpecial(tag) && !OneOf(tag, {"address", "div", "p"});
}

bool IsTableBoundary(std::string_view tag) {
    return OneOf(tag, {"table", "html", "template"});
}

// Start tags that end an open p (the parser closes it first).
bool ClosesParagraph(std::string_view tag) {
    return OneOf(tag, {"address", "article", "aside",   "blockquote", "center",   "details",
                       "dialog",  "dir",     "div",     "dl",         "fieldset", "figcaption",
                       "figure",  "footer",  "form",    "h1",         "h2",       "h3",
                       "h4",      "h5",      "h6",      "header",     "hgroup",   "hr",
                       "listing", "main",    "menu",    "nav",        "ol",       "p",
                       "pre",     "section", "summary", "table",      "ul",       "xmp"});
}

// Elements whose content is text up to their own end tag.
bool HoldsRawText(std::string_view tag) {
    return OneOf(tag, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                       "noframes", "plaintext"});
}

// Finds `</tag` (letter case ignored) from `from`; npos when there is none.
std::size_t FindEndTag(std::string_view html, std::string_view tag, std::size_t from) {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos;
         at = html.find("</", at + 2)) {
        if (at + 2 + tag.size() > html.size()) {
            return std::string_view::npos;
        }
        bool same = true;
        for (std::size_t i = 0; i < tag.size() && same; ++i) {
            same = FoldAscii(html[at + 2 + i]) == tag[i];
        }
        if (same) {
            return at;
        }
    }
    return std::string_view::npos;
}

// The parser's stack of open elements, modelled closely enough to bound the depth from above:
// where the model is unsure (an element further down than it looks), it keeps elements open.
class OpenElements {
  public:
    std::size_t Depth() const { return stack_.size(); }
    bool IsOpen(std::string_view tag) const {
        return std::find(foreign_.begin(), foreign_.end(), tag) != foreign_.end();
    }
    void Push(std::string tag) {
        if (tag == "svg" || tag == "math") {
            foreign_.push_back(tag);
        }
        stack_.push_back(std::move(tag));
    }
    // Closes the open element `tag` and everything above it, searching no further than a
    // boundary allows; closes nothing when it is not found near the top.
    void Close(std::string_view tag, bool (*stopsAt)(std::string_view)) {
        constexpr std::size_t kLookDown = 64;  // bounded, so that the whole pass stays linear
        for (std::size_t n = 0; n < std::min(kLookDown, stack_.size()); ++n) {
            const std::string& node = stack_[stack_.size() - 1 - n];
            if (node == tag) {
                for (std::size_t i = 0; i <= n; ++i) {
                    Pop();
                }
                return;
            }
            if (stopsAt(node)) {
                return;
            }
        }
    }

  private:
    void Pop() {
        if (!foreign_.empty() && stack_.back() == foreign_.back()) {
            foreign_.pop_back();
        }
        stack_.pop_back();
    }

    std::vector<std::string> stack_;
    std::vector<std::string> foreign_;  // open svg and math elements
};

// The first element under `root`, in document order, for which `stop` is true (nullptr when
// none; `stop` sees every element then). Depth first with an explicit stack, so that no page can
// exhaust the thread's stack here.
template <typename Stop>
const GumboNode* FindElement(const GumboNode* root, Stop stop) {
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
            continue;
        }
        if (stop(node)) {
            return node;
        }
        for (unsigned i = node->v.element.children.length; i-- > 0;) {
            stack.push_back(static_cast<const GumboNode*>(node->v.element.children.data[i]));
        }
    }
    return nullptr;
}

}  // namespace

std::size_t NestingDepthBound(std::string_view html, std::size_t limit) {
    OpenElements open;
    std::size_t deepest = 0;
    std::string tag;
    std::size_t i = 0;
    while (deepest <= limit) {
        i = html.find('<', i);
        if (i == std::string_view::npos || i + 1 >= html.size()) {
            break;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            const auto end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const bool closing = html[i + 1] == '/';
        std::size_t j = i + (closing ? 2 : 1);
        if (j >= html.size() || !IsAsciiLetter(html[j])) {
            ++i;
            continue;
        }
        tag.clear();
        while (j < html.size() && (IsAsciiLetter(html[j]) || (html[j] >= '0' && html[j] <= '9'))) {
            tag += FoldAscii(html[j++]);
        }
        const auto close = html.find('>', j);
        if (close == std::string_view::npos) {
            break;
        }
        i = close + 1;
        if (closing) {
            // An end tag closes through ordinary elements, and a special one through all but
            // the scope boundaries.
            open.Close(tag, IsSpecial(tag) ? &IsScopeBoundary : &IsSpecial);
            continue;
        }
        if (HoldsRawText(tag)) {
            const auto end = FindEndTag(html, tag, i);
            i = end == std::string_view::npos ? html.size() : end;
            continue;
        }
        if (IsVoid(tag)) {
            continue;
        }
        // "/>" closes an element only inside SVG and MathML; elsewhere the parser ignores it.
        if ((open.IsOpen("svg") || open.IsOpen("math")) && html[close - 1] == '/') {
            continue;
        }
        if (ClosesParagraph(tag)) {
            open.Close("p", &IsScopeBoundary);
        }
        // Tags whose start ends an open element of their kind.
        if (tag == "li") {
            open.Close("li", &EndsListItemSearch);
        } else if (tag == "dd" || tag == "dt") {
            open.Close("dd", &EndsListItemSearch);
            open.Close("dt", &EndsListItemSearch);
        } else if (tag == "option") {
            open.Close("option", &IsSpecial);
        } else if (tag == "tr" || tag == "td" || tag == "th") {
            open.Close("td", &IsTableBoundary);
            open.Close("th", &IsTableBoundary);
            if (tag == "tr") {
                open.Close("tr", &IsTableBoundary);
            }
        }
        open.Push(tag);
        deepest = std::max(deepest, open.Depth());
    }
    return deepest;
}

std::unique_ptr<HtmlDocument> HtmlDocument::Parse(std::string_view text) {
    if (NestingDepthBound(text, kMaxDepth) > kMaxDepth) {
        return nullptr;
    }
    return std::unique_ptr<HtmlDocument>(new HtmlDocument(text));
}

HtmlDocument::HtmlDocument(std::string_view text) : text_(text) {
    output_ = gumbo_parse_with_options(&kGumboDefaultOptions, text_.data(), text_.size());
    if (!output_) {
        throw std::bad_alloc();
    }
}

HtmlDocument::~HtmlDocument() {
    gumbo_destroy_output(&kGumboDefaultOptions, output_);
}

std::vector<HtmlDocument::Element> HtmlDocument::ElementsByTagName(std::string_view tag) const {
    const std::string name = LowerAscii(tag);
    const GumboTag wanted = gumbo_tag_enum(name.c_str());
    std::vector<Element> found;
    FindElement(output_->root, [&](const GumboNode* node) {
        // Tags HTML does not know (WeChat's "mpvoice") compare by their name as written.
        if (node->v.element.tag == wanted &&
            (wanted != GUMBO_TAG_UNKNOWN || TagName(node) == name)) {
            found.push_back(node);
        }
        return false;
    });
    return found;
}

std::optional<std::string> HtmlDocument::Attribute(Element element, std::string_view name) {
    assert(element && element->type != GUMBO_NODE_DOCUMENT);
    const std::string key(name);
    const GumboAttribute* attribute =
        gumbo_get_attribute(&element->v.element.attributes, key.c_str());
    if (!attribute) {
        return std::nullopt;
    }
    return std::string(attribute->value);
}

std::string HtmlDocument::ClassName(Element element) {
    return Attribute(element, "class").value_or(std::string());
}

HtmlDocument::Element HtmlDocument::Body() const {
    const GumboNode* html = output_->root;
    for (unsigned i = 0; i < html->v.element.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(html->v.element.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) {
            return child;
        }
    }
    return html;  // unreachable for gumbo's trees, and a harmless answer
}

HtmlDocument::Element HtmlDocument::ElementById(std::string_view id) const {
    return FindElement(output_->root, [id](const GumboNode* node) {
        const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, "id");
        return attribute && id == attribute->value;
    });
}

HtmlDocument::NodeKind HtmlDocument::Kind(Node node) {
    switch (node->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return NodeKind::Element;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            return NodeKind::Text;
        default:
            return NodeKind::Other;
    }
}

std::string HtmlDocument::TagName(Element element) {
    assert(Kind(element) == NodeKind::Element);
    const GumboElement& e = element->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        return gumbo_normalized_tagname(e.tag);
    }
    GumboStringPiece written = e.original_tag;
    gumbo_tag_from_original_text(&written);
    return LowerAscii(std::string_view(written.data, written.length));
}

std::string_view HtmlDocument::Text(Node node) {
    return Kind(node) == NodeKind::Text ? std::string_view(node->v.text.text) : std::string_view();
}

std::size_t HtmlDocument::ChildCount(Node node) {
    return Kind(node) == NodeKind::Element ? node->v.element.children.length : 0;
}

HtmlDocument::Node HtmlDocument::Child(Node node, std::size_t index) {
    assert(index < ChildCount(node));
    return static_cast<const GumboNode*>(node->v.element.children.data[index]);
}

std::optional<HtmlDocument::SourceRange> HtmlDocument::WrittenAt(Element element) {
    const GumboElement& e = element->v.element;
    // Copies the parser made of formatting elements point at the one that was written.
    constexpr unsigned kMadeUp = GUMBO_INSERTION_BY_PARSER |
                                 GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                 GUMBO_INSERTION_ADOPTION_AGENCY_CLONED;
    if ((element->parse_flags & kMadeUp) || e.original_tag.length == 0) {
        return std::nullopt;
    }
    SourceRange range{e.start_pos.offset, e.start_pos.offset + e.original_tag.length};
    if (e.original_end_tag.length > 0 && e.end_pos.offset >= range.end) {
        range.end = e.end_pos.offset + e.original_end_tag.length;
    }
    return range;
}

}  // namespace tovrin
