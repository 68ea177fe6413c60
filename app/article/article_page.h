#pragma once

// Reading an article page: the pure text work of the article command, apart from its requests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_helpers.h"
#include "core/queue_entry.h"
#include "platform/html_document.h"

namespace tovrin {

// The page text: empty unless the bytes are well-formed UTF-8; five entities decoded, "&amp;"
// first, letter case ignored.
std::string DecodeArticlePage(std::string_view raw);

// The content of the first META whose property is "twitter:title" or "og:title" and whose
// content is not empty.
std::string PageTitle(const HtmlDocument& document);

// The article folder's name for a title, and the name its history entry records (one function,
// so the two never differ): the characters no file name may hold removed, control and
// direction characters removed, cut (at a character boundary) to what the file system allows
// with ".html" after it, blanks around it trimmed. A title that leaves nothing gets
// "未命名文章 <a hash of the address>".
std::string ArticleFolderName(std::string_view title, std::string_view address);

// The page's images as queue entries (file names "00001.jpeg", ...), in page order: every
// double-quoted piece that is an http address and holds "wx_fmt=", or is a picture of WeChat's
// image servers without it ("/mmbiz_png/..."; lazily loaded pictures are often written so), each
// address once (letter case ignored).
std::vector<QueueEntry> ImageEntries(std::string_view pageHtml);

// For an address whose path begins "/mmbiz_<format>/" with a picture format: that format
// ("jpg" read as "jpeg"); otherwise empty.
std::string CdnPictureFormat(std::string_view address);

// The video ids of the page's video frames (IFRAMEs whose class holds "video"): what follows
// "vid=" in "data-src", then in "origin_src". `found` when any frame carries either attribute.
struct FrameVideos {
    bool found = false;
    StringList ids;
};
FrameVideos VideoFrameIds(const HtmlDocument& document);

// Where the page shows a video, voice clip or song that only WeChat's scripts fill: a video
// frame (an IFRAME whose class holds "video", or any element of class "video_iframe"), an
// MPVOICE or a QQMUSIC element. `id` is what the media resolvers name the file's placeholder by
// (QueueEntry::placeholder): the video id, the voice clip's file id, the song's id; `name` the
// voice clip's or the song's name as the page gives it.
struct MediaPlaceholder {
    enum Kind { Video, Voice, Song } kind = Video;
    std::string id;
    std::string name;
};
std::optional<MediaPlaceholder> ReadMediaPlaceholder(HtmlDocument::Element element);

// The id in a placeholder's text up to where an id cannot go on ("&", a quote, a blank, a tag).
std::string PlaceholderId(std::string_view text);

}  // namespace tovrin
