#pragma once

// An HTML page read into a document tree (an HTML5 parser, so any page the browser can show
// parses): its elements of a tag name in document order, their attributes and class names, and
// the tree itself for readers that walk it (its nodes, their text, where each stands in the page).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalOutput;
struct GumboInternalNode;

namespace tovrin {

class HtmlDocument {
  public:
    using Element = const GumboInternalNode*;
    // An element, a run of text or anything else the tree holds (comments); an Element is one.
    using Node = const GumboInternalNode*;
    enum class NodeKind { Element, Text, Other };

    // Deeper nesting than this is refused (browsers stop nesting at 512).
    static constexpr std::size_t kMaxDepth = 4096;

    // Parses UTF-8 text; the document keeps no reference to it. Nothing for a page whose
    // elements nest deeper than kMaxDepth: the parser's tree work grows with the square of the
    // depth and its clean-up recurses, so such a page is refused unread.
    static std::unique_ptr<HtmlDocument> Parse(std::string_view text);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    // Every element with this tag name (any letter case), also of tags HTML does not know, in
    // document order.
    std::vector<Element> ElementsByTagName(std::string_view tag) const;

    // The attribute's value; none when the element does not carry it (an empty value is text).
    static std::optional<std::string> Attribute(Element element, std::string_view name);
    // The value of "class", empty when absent.
    static std::string ClassName(Element element);

    // The body element (the parser always makes one).
    Element Body() const;
    // The first element whose id is `id`, in document order; none when there is none.
    Element ElementById(std::string_view id) const;

    static NodeKind Kind(Node node);
    // The tag name in lower case, also of tags HTML does not know ("mpvoice").
    static std::string TagName(Element element);
    // The text of a text node (whitespace and CDATA too), its character references decoded;
    // empty for other nodes.
    static std::string_view Text(Node node);
    static std::size_t ChildCount(Node node);
    static Node Child(Node node, std::size_t index);
    // Where the element was written in the parsed text: from its start tag to the end of its end
    // tag, or only its start tag when the end tag was left out. Nothing for an element the parser
    // made up (a tbody nobody wrote).
    struct SourceRange {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    static std::optional<SourceRange> WrittenAt(Element element);

  private:
    explicit HtmlDocument(std::string_view text);

    std::string text_;  // the parser's tree points into it
    GumboInternalOutput* output_ = nullptr;
};

// How deeply the page's elements nest, estimated in one pass over the text as the parser would
// open and close them (an end tag closes what is open up to its element; p, li, td and the like
// close their own kind; void tags open nothing; comments and the text of scripts and styles are
// skipped). Stops counting once the depth passes `limit`.
std::size_t NestingDepthBound(std::string_view html, std::size_t limit);

}  // namespace tovrin
