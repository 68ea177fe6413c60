#include "article_page.h"

#include <algorithm>
#include <unordered_set>

namespace tovrin {

std::string DecodeArticlePage(std::string_view raw) {
    if (!IsValidUtf8(raw)) {
        return {};
    }
    return ReplaceMany(raw, {"&amp;", "&lt;", "&gt;", "&nbsp;", "&quot;"},
                       {"&", "<", ">", " ", "\""}, true);
}

std::string PageTitle(const HtmlDocument& document) {
    for (const auto meta : document.ElementsByTagName("META")) {
        const auto property = HtmlDocument::Attribute(meta, "property");
        if (!property || (*property != "twitter:title" && *property != "og:title")) {
            continue;
        }
        std::string content = HtmlDocument::Attribute(meta, "content").value_or("");
        if (!content.empty()) {
            return content;
        }
    }
    return {};
}

std::string ArticleFolderName(std::string_view title) {
    return CutUtf8(SafeFileName(title), kMaxFolderNameBytes);
}

std::string CdnPictureFormat(std::string_view address) {
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos ||
        address.find_first_of(" <>'") != std::string_view::npos) {
        return {};
    }
    const auto path = address.find('/', scheme + 3);
    if (path == std::string_view::npos || address.compare(path, 7, "/mmbiz_") != 0) {
        return {};
    }
    const std::string_view format =
        address.substr(path + 7, address.find('/', path + 7) - path - 7);
    for (const std::string_view known : {"jpg", "jpeg", "png", "gif", "webp", "bmp"}) {
        if (format == known) {
            return format == "jpg" ? "jpeg" : std::string(format);
        }
    }
    return {};
}

std::vector<QueueEntry> ImageEntries(std::string_view pageHtml) {
    std::vector<QueueEntry> entries;
    std::unordered_set<std::string> seen;
    int counter = 0;
    for (const std::string& piece : SplitIntoList(pageHtml, "\"")) {
        if (!LowerAscii(TrimControls(piece)).starts_with("http")) {
            continue;
        }
        const bool tagged = piece.find("wx_fmt=") != std::string::npos;
        const std::string format = tagged ? std::string() : CdnPictureFormat(piece);
        if ((!tagged && format.empty()) || !seen.insert(LowerAscii(piece)).second) {
            continue;
        }
        ++counter;
        entries.push_back(MakeQueueEntry(piece, tagged
                                                    ? ImageFileName(counter, piece)
                                                    : ImageFileName(counter, "wx_fmt=" + format)));
    }
    return entries;
}

FrameVideos VideoFrameIds(const HtmlDocument& document) {
    FrameVideos videos;
    for (const auto frame : document.ElementsByTagName("IFRAME")) {
        if (HtmlDocument::ClassName(frame).find("video") == std::string::npos) {
            continue;
        }
        for (const char* attribute : {"data-src", "origin_src"}) {
            const auto source = HtmlDocument::Attribute(frame, attribute);
            if (!source) {
                continue;
            }
            videos.found = true;
            // Without "vid=", the text from its fourth character, as the address would be read.
            const auto vid = source->find("vid=");
            videos.ids.push_back(vid == std::string::npos
                                     ? source->substr(std::min<std::size_t>(3, source->size()))
                                     : source->substr(vid + 4));
        }
    }
    return videos;
}

}  // namespace tovrin
