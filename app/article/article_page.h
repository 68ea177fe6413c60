#pragma once

// Reading an article page: the pure text work of the article command, apart from its requests.

#include <string>
#include <string_view>

#include "html_document.h"
#include "text_helpers.h"

namespace tovrin {

// The page text: empty unless the bytes are well-formed UTF-8; five entities decoded, "&amp;"
// first, letter case ignored.
std::string DecodeArticlePage(std::string_view raw);

// The content of the first META whose property is "twitter:title" or "og:title" and whose
// content is not empty.
std::string PageTitle(const HtmlDocument& document);

// The page's images as queue entries ("URL|00001.jpeg"), in page order: every double-quoted piece
// that holds "wx_fmt=" and is an http address, each address once (letter case ignored).
StringList ImageEntries(std::string_view pageHtml);

// The video ids of the page's video frames (IFRAMEs whose class holds "video"): what follows
// "vid=" in "data-src", then in "origin_src". `found` when any frame carries either attribute.
struct FrameVideos {
    bool found = false;
    StringList ids;
};
FrameVideos VideoFrameIds(const HtmlDocument& document);

}  // namespace tovrin
