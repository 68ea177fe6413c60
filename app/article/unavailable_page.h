#pragma once

// WeChat answers some addresses with a page that is not an article: the link has expired, the
// author deleted the article, it was removed for breaking the rules, or the visitor must pass a
// verification first. Such a page has no title; these say why, in the program's words.

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// The reason the page holds no article, when it is one of those pages; none for any other page.
std::optional<std::string> UnavailableReason(std::string_view pageHtml);
// Whether it is WeChat's verification page ("环境异常"), which comes when pages are read too fast:
// reading on at once only prolongs it.
bool AsksForVerification(std::string_view pageHtml);

}  // namespace tovrin
