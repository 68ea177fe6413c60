#pragma once

// A saved article as Markdown: YAML front matter, then the body as CommonMark with GitHub's
// tables and strikethrough, for note apps (Obsidian, Logseq, Joplin) and any CommonMark reader.

#include <string>
#include <string_view>

#include "convert/saved_article.h"

namespace tovrin {

// The article's Markdown. Pictures and media link to their files relative to the Markdown file:
// `linkBase` is the way from its folder to the article folder as the start of a URL path ("" for
// a file beside the saved page, "../文章/" otherwise). Raw HTML only where Markdown has no way to
// say it: emphasis whose delimiters Markdown would not read as such (around Chinese
// punctuation), line breaks in table cells.
std::string ArticleMarkdown(const SavedArticle& article, std::string_view linkBase = {});

}  // namespace tovrin
