#include "html_document.h"

#include <gumbo.h>

#include <cassert>

namespace tovrin {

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
    const std::string name(tag);
    const GumboTag wanted = gumbo_tag_enum(name.c_str());
    std::vector<Element> found;
    // Depth first with an explicit stack: pages nest deeply enough to exhaust a thread's stack.
    std::vector<const GumboNode*> stack{output_->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
            continue;
        }
        const GumboElement& element = node->v.element;
        if (element.tag == wanted && wanted != GUMBO_TAG_UNKNOWN) {
            found.push_back(node);
        }
        for (unsigned i = element.children.length; i-- > 0;) {
            stack.push_back(static_cast<const GumboNode*>(element.children.data[i]));
        }
    }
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

}  // namespace tovrin
