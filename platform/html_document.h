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

    // Parses UTF-8 text; the document keeps no reference to it.
    explicit HtmlDocument(std::string_view text);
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
    std::string text_;  // the parser's tree points into it
    GumboInternalOutput* output_ = nullptr;
};

}  // namespace tovrin
