/*
 * Turns a fetched article page into what the command needs: text decoded only when the bytes are
 * valid UTF-8, a title from the META tags, a folder name made safe and never empty, and the image
 * addresses as numbered queue entries. It also reads video frames and media placeholders. Work
 * runs DecodeArticlePage, parses the result, then calls PageTitle and ArticleFolderName.
 * LinkMediaLocally matches ReadMediaPlaceholder's ids against entries keyed by PlaceholderId, so
 * both sides must trim an id the same way.
 */
#include "article_page.h"

#include <cstdio>

#include <algorithm>
#include <unordered_set>

namespace tovrin {

std::string DecodeArticlePage(std::string_view raw) {
    // Bytes that are not UTF-8 give an empty page, which Work reports as unreadable.
    if (!IsValidUtf8(raw)) {
        return {};
    }
    return ReplaceMany(raw, {"&amp;", "&lt;", "&gt;", "&nbsp;", "&quot;"},
                       {"&", "<", ">", " ", "\""}, true);
}

std::string PageTitle(const HtmlDocument& document) {
    for (const auto meta : document.ElementsByTagName("META")) {
        const auto property = HtmlDocument::Attribute(meta, "property");
        // A tag without this attribute, or with another property, is passed over. An empty content
        // also lets the search go on, so a later title META can still supply the title.
        if (!property || (*property != "twitter:title" && *property != "og:title")) {
            continue;
        }
        std::string content = HtmlDocument::Attribute(meta, "content").value_or("");
        if (!content.empty()) {
            return content;
        }
    }
    // An empty title tells Work that the page is not an article.
    return {};
}

namespace {

// Characters that do nothing visible in a name but can make two names look alike, break a line
// or turn text around: C0 and C1 controls, DEL, bidirectional marks, embeddings, overrides and
// isolates, the line and paragraph separators and the byte order mark.
std::size_t InvisibleLength(std::string_view text, std::size_t at) {
    // Reads relative to `at`, which the caller keeps below the size. Each multi-byte test first
    // checks that its later bytes exist.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (byte(0) < 0x20 || byte(0) == 0x7F) {
        return 1;
    }
    if (at + 1 < text.size() && byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) {
        return 2;  // U+0080 to U+009F
    }
    if (at + 1 < text.size() && byte(0) == 0xD8 && byte(1) == 0x9C) {
        return 2;  // U+061C ARABIC LETTER MARK
    }
    if (at + 2 < text.size() && byte(0) == 0xE2 && byte(1) == 0x80 &&
        (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xA8 && byte(2) <= 0xAE))) {
        return 3;  // U+200E, U+200F, U+2028 to U+202E
    }
    if (at + 2 < text.size() && byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) >= 0xA6 &&
        byte(2) <= 0xA9) {
        return 3;  // U+2066 to U+2069
    }
    if (at + 2 < text.size() && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        return 3;  // U+FEFF
    }
    return 0;
}

std::string WithoutInvisibles(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // Zero means a visible byte, copied alone; an unlisted multi-byte character is copied byte
        // by byte and so stays whole.
        if (const std::size_t skip = InvisibleLength(text, at)) {
            at += skip;
        } else {
            kept += text[at++];
        }
    }
    return kept;
}

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // For "  ab\t", first is 2 and the last kept byte is 3, giving "ab"; only spaces and tabs
    // count as blanks.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string ArticleFolderName(std::string_view title, std::string_view address) {
    // The trim comes after the cut, so a cut that ends on a blank leaves no trailing blank.
    std::string name(TrimBlanks(
        CutUtf8(SafeFileName(WithoutInvisibles(SanitizeUtf8(title))), kMaxFolderNameBytes)));
    if (name.empty()) {
        // A title of nothing that can name a folder: a name of its own for each address, so that
        // two such articles never share one folder.
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (const char c : address) {
            // Unsigned 32-bit arithmetic wraps without overflow, so every address yields a hash.
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        }
        char fallback[48];
        // Eight zero-padded hex digits, so the name always fits the buffer.
        std::snprintf(fallback, sizeof fallback, "未命名文章 %08x", hash);
        name = fallback;
    }
    return name;
}

std::string CdnPictureFormat(std::string_view address) {
    const auto scheme = address.find("://");
    // A blank, angle bracket or single quote means the piece is more than one address.
    if (scheme == std::string_view::npos ||
        address.find_first_of(" <>'") != std::string_view::npos) {
        return {};
    }
    const auto path = address.find('/', scheme + 3);
    if (path == std::string_view::npos || address.compare(path, 7, "/mmbiz_") != 0) {
        return {};
    }
    // For ".../mmbiz_png/abc" the format is "png". With no later slash, find gives npos and the
    // rest of the address is taken.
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
    // Splitting on double quotes makes each attribute value a piece of its own.
    for (const std::string& piece : SplitIntoList(pageHtml, "\"")) {
        // The test uses a trimmed, lowered copy, but the entry keeps the piece exactly as written.
        if (!LowerAscii(TrimControls(piece)).starts_with("http")) {
            continue;
        }
        const bool tagged = piece.find("wx_fmt=") != std::string::npos;
        const std::string format = tagged ? std::string() : CdnPictureFormat(piece);
        // Duplicates are found in lowercase. The counter grows only for kept pieces, so file
        // numbers run without gaps.
        if ((!tagged && format.empty()) || !seen.insert(LowerAscii(piece)).second) {
            continue;
        }
        ++counter;
        // An untagged picture gets a made-up "wx_fmt=<format>" text, so its name carries the
        // format read from the path.
        entries.push_back(MakeQueueEntry(piece, tagged
                                                    ? ImageFileName(counter, piece)
                                                    : ImageFileName(counter, "wx_fmt=" + format)));
    }
    return entries;
}

FrameVideos VideoFrameIds(const HtmlDocument& document) {
    FrameVideos videos;
    for (const auto frame : document.ElementsByTagName("IFRAME")) {
        // A plain substring test, so a class such as "video_iframe" matches too.
        if (HtmlDocument::ClassName(frame).find("video") == std::string::npos) {
            continue;
        }
        for (const char* attribute : {"data-src", "origin_src"}) {
            const auto source = HtmlDocument::Attribute(frame, attribute);
            if (!source) {
                continue;
            }
            // Set even when the id turns out empty, so QueueMedia then skips searching the page
            // text.
            videos.found = true;
            // Without "vid=", the text from its fourth character, as the address would be read.
            const auto vid = source->find("vid=");
            // Without "vid=", "abcdef" gives "def", and a source of three characters or fewer
            // gives an empty id.
            videos.ids.push_back(vid == std::string::npos
                                     ? source->substr(std::min<std::size_t>(3, source->size()))
                                     : source->substr(vid + 4));
        }
    }
    return videos;
}

std::string PlaceholderId(std::string_view text) {
    // For "abc&x=1" the id is "abc"; with no stop character the whole text is kept.
    return std::string(TrimControls(text.substr(0, text.find_first_of("&\"' \t\r\n<>#"))));
}

std::optional<MediaPlaceholder> ReadMediaPlaceholder(HtmlDocument::Element element) {
    const std::string tag = HtmlDocument::TagName(element);
    const auto attribute = [&](const char* name) {
        return HtmlDocument::Attribute(element, name).value_or(std::string());
    };
    if (tag == "mpvoice") {
        return MediaPlaceholder{MediaPlaceholder::Voice,
                                PlaceholderId(attribute("voice_encode_fileid")), attribute("name")};
    }
    if (tag == "qqmusic") {
        return MediaPlaceholder{MediaPlaceholder::Song, PlaceholderId(attribute("otherid")),
                                attribute("music_name")};
    }
    const std::string className = HtmlDocument::ClassName(element);
    // Anything else, for example an iframe without a video class, is no placeholder.
    if ((tag != "iframe" || className.find("video") == std::string::npos) &&
        className.find("video_iframe") == std::string::npos) {
        return std::nullopt;
    }
    MediaPlaceholder video;
    for (const char* name : {"data-mpvid", "vid"}) {
        // The first non-empty of "data-mpvid" and "vid" wins.
        if (video.id.empty()) {
            video.id = PlaceholderId(attribute(name));
        }
    }
    for (const char* name : {"data-src", "origin_src", "src"}) {
        const std::string source = attribute(name);
        // Only while no id is found, so the first source holding "vid=" decides.
        if (const auto at = source.find("vid="); video.id.empty() && at != std::string::npos) {
            video.id = PlaceholderId(std::string_view(source).substr(at + 4));
        }
    }
    return video;
}

}  // namespace tovrin
