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

std::vector<QueueEntry> ImageEntries(std::string_view pageHtml) {
    std::vector<QueueEntry> entries;
    std::unordered_set<std::string> seen;
    int counter = 0;
    for (const std::string& piece : SplitIntoList(pageHtml, "\"")) {
        if (piece.find("wx_fmt=") == std::string::npos ||
            !LowerAscii(TrimControls(piece)).starts_with("http") ||
            !seen.insert(LowerAscii(piece)).second) {
            continue;
        }
        entries.push_back(MakeQueueEntry(piece, ImageFileName(++counter, piece)));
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
