#include "page_fetch.h"

#include "atomic_file.h"

namespace tovrin {

bool ProbeUrl(const HttpClient& client, std::string_view url) {
    return client.Get(url).ok;
}

bool FetchUrlText(std::string_view url, std::string& body) {
    HttpResponse page = HttpClient({.userAgent = kPageUserAgent}).Get(url);
    if (!page.ok) {
        return false;
    }
    body = std::move(page.body);
    return true;
}

void SaveArticlePage(const std::filesystem::path& file, std::string_view pageHtml,
                     const StringList& imageEntries) {
    std::string text(pageHtml);
    if (!imageEntries.empty()) {
        std::vector<std::string> replacements;
        std::vector<std::string_view> patterns;
        replacements.reserve(imageEntries.size() + 1);
        patterns.reserve(imageEntries.size() + 1);
        for (const std::string& entry : imageEntries) {
            const auto bar = entry.find('|');
            patterns.push_back(std::string_view(entry).substr(0, bar));
            replacements.push_back(
                "Images/" + (bar == std::string::npos ? std::string() : entry.substr(bar + 1)));
        }
        patterns.push_back("data-src");
        replacements.push_back("src");
        text = ReplaceMany(text, patterns,
                           std::vector<std::string_view>(replacements.begin(), replacements.end()),
                           false);
    }
    const std::string bom = "\xEF\xBB\xBF";
    if (text.starts_with(bom)) {
        text.erase(0, bom.size());  // the file gets exactly one
    }
    WriteFileAtomically(file, bom + text);
}

}  // namespace tovrin
