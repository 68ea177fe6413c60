#pragma once

// An HTML page read into a document tree (an HTML5 parser, so any page the browser can show
// parses): its elements of a tag name in document order, their attributes and class names.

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

    // Deeper nesting than this is refused (browsers stop nesting at 512).
    static constexpr std::size_t kMaxDepth = 4096;

    // Parses UTF-8 text; the document keeps no reference to it. Nothing for a page whose
    // elements nest deeper than kMaxDepth: the parser's tree work grows with the square of the
    // depth and its clean-up recurses, so such a page is refused unread.
    static std::unique_ptr<HtmlDocument> Parse(std::string_view text);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    // Every element with this tag name (any letter case), in document order.
    std::vector<Element> ElementsByTagName(std::string_view tag) const;

    // The attribute's value; none when the element does not carry it (an empty value is text).
    static std::optional<std::string> Attribute(Element element, std::string_view name);
    // The value of "class", empty when absent.
    static std::string ClassName(Element element);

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
