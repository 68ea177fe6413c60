#include "page_fetch.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "article/article_page.h"
#include "common/text_helpers.h"
#include "platform/atomic_file.h"
#include "queue/download_queue.h"

namespace tovrin {

namespace {

constexpr int kPageTries = 3;

// Characters that end an address in a page: quotes, blanks, tags, a closing parenthesis.
bool EndsAddress(std::string_view text, std::size_t at) {
    return at >= text.size() || std::strchr("\"' \t\r\n<>)\\", text[at]) != nullptr;
}

}  // namespace

HttpResponse FetchPage(const HttpClient& client, std::string_view url) {
    const RequestLimits page{.maxBodySize = kMaxPageSize,
                             .totalTimeout = std::chrono::seconds(120),
                             .userAgent = kPageUserAgent};
    HttpResponse response;
    for (int attempt = 1; attempt <= kPageTries; ++attempt) {
        response = client.Get(url, page);
        // Only a transfer a server began and broke off or let stall may go better; no network,
        // a refusal, no answer at all or a failed handshake stay as they are.
        const bool transient = response.partial && (response.failure == HttpFailure::Network ||
                                                    response.failure == HttpFailure::TimedOut);
        if (response.ok || !transient) {
            break;
        }
    }
    return response;
}

std::string LinkImagesLocally(std::string_view pageHtml, const std::vector<QueueEntry>& images) {
    struct Hit {
        std::size_t at;
        std::size_t length;
        const QueueEntry* image;
    };
    // Every whole occurrence of every address, found in one pass over the page (pages run to
    // megabytes, with hundreds of images): a rolling hash of each address's first bytes points at
    // the addresses that may start at a place.
    std::size_t window = SIZE_MAX;
    for (const QueueEntry& image : images) {
        if (!image.url.empty()) {
            window = std::min(window, image.url.size());
        }
    }
    std::vector<Hit> hits;
    if (window != SIZE_MAX && window <= pageHtml.size()) {
        constexpr std::uint64_t kBase = 1099511628211ull;
        const auto hash = [&](std::string_view text) {
            std::uint64_t h = 0;
            for (std::size_t i = 0; i < window; ++i) {
                h = h * kBase + static_cast<unsigned char>(text[i]);
            }
            return h;
        };
        std::unordered_multimap<std::uint64_t, const QueueEntry*> starts;
        for (const QueueEntry& image : images) {
            if (!image.url.empty()) {
                starts.emplace(hash(image.url), &image);
            }
        }
        std::uint64_t top = 1;  // kBase to the power window - 1
        for (std::size_t i = 1; i < window; ++i) {
            top *= kBase;
        }
        std::uint64_t h = hash(pageHtml);
        for (std::size_t at = 0;; ++at) {
            const auto [first, last] = starts.equal_range(h);
            for (auto it = first; it != last; ++it) {
                const std::string& url = it->second->url;
                if (pageHtml.compare(at, url.size(), url) == 0 &&
                    EndsAddress(pageHtml, at + url.size())) {
                    hits.push_back({at, url.size(), it->second});
                }
            }
            if (at + window >= pageHtml.size()) {
                break;
            }
            h = (h - static_cast<unsigned char>(pageHtml[at]) * top) * kBase +
                static_cast<unsigned char>(pageHtml[at + window]);
        }
    }
    // Where two start at one place, the longer wins.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.at != b.at ? a.at < b.at : a.length > b.length;
    });
    std::string text;
    text.reserve(pageHtml.size());
    std::size_t done = 0;
    for (const Hit& hit : hits) {
        if (hit.at < done) {
            continue;  // inside an address already replaced
        }
        text.append(pageHtml, done, hit.at - done);
        text += "Images/" + hit.image->fileName;
        done = hit.at + hit.length;
    }
    text.append(pageHtml, done);
    if (images.empty()) {
        return text;
    }
    return ReplaceMany(text, {"data-src"}, {"src"}, false);
}

std::string LinkMediaLocally(std::string_view pageHtml, const std::vector<QueueEntry>& media) {
    // Parsed here, from the text that is saved: the places found must be places in it.
    const auto document = media.empty() ? nullptr : HtmlDocument::Parse(pageHtml);
    if (!document) {
        return std::string(pageHtml);
    }
    std::unordered_map<std::string, std::vector<const QueueEntry*>> files;  // by placeholder id
    for (const QueueEntry& entry : media) {
        if (!entry.placeholder.empty()) {
            files[PlaceholderId(entry.placeholder)].push_back(&entry);
        }
    }
    struct Replacement {
        HtmlDocument::SourceRange range;
        std::string text;
    };
    std::vector<Replacement> replacements;
    for (const char* tag : {"iframe", "span", "mpvoice", "qqmusic"}) {
        for (const auto element : document->ElementsByTagName(tag)) {
            const auto placeholder = ReadMediaPlaceholder(element);
            const auto range = HtmlDocument::WrittenAt(element);
            const auto found = placeholder ? files.find(placeholder->id) : files.end();
            if (found == files.end() || !range) {
                continue;
            }
            std::string text;
            for (const QueueEntry* file : found->second) {
                const std::string source = EscapeMarkup(EncodeUrlPath(
                    std::string(PlaceFile(file->fileName).folder) + "/" + file->fileName));
                if (placeholder->kind == MediaPlaceholder::Video) {
                    text += "<video controls preload=\"metadata\" style=\"width:100%\" src=\"" +
                            source + "\"></video>";
                } else {
                    text += "<audio controls preload=\"metadata\" title=\"" +
                            EscapeMarkup(placeholder->name) + "\" src=\"" + source + "\"></audio>";
                }
            }
            replacements.push_back({*range, std::move(text)});
        }
    }
    // In page order; a placeholder inside one already replaced goes with it.
    std::sort(
        replacements.begin(), replacements.end(),
        [](const Replacement& a, const Replacement& b) { return a.range.begin < b.range.begin; });
    std::string text;
    text.reserve(pageHtml.size());
    std::size_t done = 0;
    for (const Replacement& replacement : replacements) {
        if (replacement.range.begin < done || replacement.range.end > pageHtml.size()) {
            continue;
        }
        text.append(pageHtml, done, replacement.range.begin - done);
        text += replacement.text;
        done = replacement.range.end;
    }
    text.append(pageHtml, done);
    return text;
}

std::string MakeReadableOffline(std::string_view pageHtml) {
    static constexpr std::string_view kOffline =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self' file: data: "
        "blob: 'unsafe-inline'; script-src 'none'; connect-src 'none'; frame-src 'none'; "
        "object-src 'none'\">"
        "<style>#js_content,.rich_media_content{visibility:visible!important;"
        "opacity:1!important}</style>";
    std::string text = ReplaceMany(pageHtml, {" crossorigin=\"anonymous\""}, {""}, true);
    // After the first <head ...> outside comments (WeChat pages hold one in a comment before the
    // real one); at the top, behind a byte order mark, when there is none.
    std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (std::size_t i = 0; i + 6 <= text.size(); ++i) {
        if (text.compare(i, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", i + 4);
            if (end == std::string::npos) {
                break;
            }
            i = end + 2;
        } else if (text[i] == '<' &&
                   EqualsIgnoreCase(std::string_view(text).substr(i, 5), "<head") &&
                   (text[i + 5] == '>' || std::isspace(static_cast<unsigned char>(text[i + 5])))) {
            at = text.find('>', i) + 1;
            break;
        }
    }
    text.insert(at, kOffline);
    return text;
}

Status SaveArticlePage(const std::filesystem::path& file, std::string_view pageHtml,
                       const std::vector<QueueEntry>& images) {
    // The page is saved as it came, entities and all (text that shows "&lt;ok&gt;" keeps
    // showing it), so each image address is looked for as written in an attribute too.
    std::vector<QueueEntry> written = images;
    for (const QueueEntry& image : images) {
        if (image.url.find('&') != std::string::npos) {
            written.push_back({ReplaceMany(image.url, {"&"}, {"&amp;"}, false), image.fileName});
        }
    }
    std::string text = MakeReadableOffline(LinkImagesLocally(pageHtml, written));
    const std::string bom = "\xEF\xBB\xBF";
    if (text.starts_with(bom)) {
        text.erase(0, bom.size());  // the file gets exactly one
    }
    return WriteFileAtomically(file, bom + text);
}

}  // namespace tovrin
