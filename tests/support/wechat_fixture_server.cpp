/*
 * Stands in as an HTTP server for tests of fetching articles and their media. Tests register pages
 * (image hosts rewritten to this server), fixed answers per path (URLs rewritten the same way) and
 * file sizes, all under mutex_ because the server's handler reads them. Answer takes each request
 * in this order: a throttled or blocked page read gets the verification page, then a registered
 * page, then a registered answer. An unknown /s/ path gets 404, and anything else gets generated
 * bytes from FileBytes. Those bytes start with a real fixture file, so media checks and players
 * accept them.
 */
#include "wechat_fixture_server.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tovrin::test {

namespace {

// Searching resumes after the inserted text, so a `to` that contains `from` is not replaced again.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Every "url":"http://host/... of a Tencent answer becomes this server's /txv/...
std::string PointUrlsAt(std::string answer, const std::string& origin) {
    const std::string marker = "\"url\":\"http";
    for (auto at = answer.find(marker); at != std::string::npos; at = answer.find(marker, at + 1)) {
        const auto scheme = answer.find("//", at);
        const auto hostEnd = answer.find('/', scheme + 2);
        // A URL with no end to its host stops the scan; the rest of the answer stays as it is.
        if (scheme == std::string::npos || hostEnd == std::string::npos) {
            break;
        }
        const std::size_t from = at + 7;  // after "url":"
        if (answer.compare(from, origin.size(), origin) != 0) {
            answer.replace(from, hostEnd - from, origin + "/txv");
        }
    }
    return answer;
}

}  // namespace

// server_ is the last member, so it is built after, and destroyed before, the mutex and maps that
// Answer reads.
WeChatFixtureServer::WeChatFixtureServer(NetworkModel network)
    : server_([this](const Request& request) { return Answer(request); }, network) {}

std::string WeChatFixtureServer::Fixture(const std::string& relative) {
    std::ifstream in(std::filesystem::path(TOVRIN_FIXTURES) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string WeChatFixtureServer::WithTitle(std::string html, const std::string& title) {
    // Before the page's first meta: inside its real head, whatever comments come earlier.
    const auto first = html.find("<meta");
    const std::string meta = "<meta property=\"og:title\" content=\"" + title + "\" />\n";
    // When the page has no meta tag at all, the title goes at the very start.
    html.insert(first == std::string::npos ? 0 : first, meta);
    return html;
}

std::string WeChatFixtureServer::AddPage(const std::string& name, std::string html) {
    // Both schemes of both image hosts are rewritten, so every such image URL in the page reaches
    // this server instead.
    for (const char* host : {"https://mmbiz.qpic.cn", "http://mmbiz.qpic.cn",
                             "https://mmbiz.qlogo.cn", "http://mmbiz.qlogo.cn"}) {
        html = ReplaceAll(std::move(html), host, Origin());
    }
    // A name starting with "/" is used as the path itself. Any other name goes under /s/, where
    // Answer counts and may throttle reads.
    const std::string path = name.starts_with("/") ? name : "/s/" + name;
    std::lock_guard lock(mutex_);
    pages_[path] = std::move(html);
    return Origin() + path;
}

void WeChatFixtureServer::SetAnswer(const std::string& path, std::string body, int status) {
    body = ReplaceAll(std::move(body), "{ORIGIN}", Origin());
    std::lock_guard lock(mutex_);
    // A later call for the same path replaces the earlier status and body.
    answers_[path] = {status, PointUrlsAt(std::move(body), Origin())};
}

void WeChatFixtureServer::SetFileSize(const std::string& path, std::size_t size) {
    std::lock_guard lock(mutex_);
    sizes_[path] = size;
}

std::string WeChatFixtureServer::FileBytes(const std::string& path) const {
    // Paths containing "mmbiz" default to 4096 bytes and are treated as pictures below;
    // SetFileSize changes only the size.
    std::size_t size = path.find("mmbiz") != std::string::npos ? 4096 : 60000;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = sizes_.find(path); it != sizes_.end()) {
            size = it->second;
        }
    }
    std::string bytes(size, '\0');
    // The filler is a linear congruential sequence seeded from the path's hash, so within one run
    // a path always gets the same bytes and different paths get different ones.
    std::uint32_t state = static_cast<std::uint32_t>(std::hash<std::string>()(path));
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    // They begin as the files they stand for: a real (tiny) JPEG, a video, a song or a voice clip
    // that browsers show and play, whatever follows it, so that the check after an article passes
    // them and saved pages play them offline.
    static const std::string picture = Fixture("images/tiny.jpg");
    static const std::string video = Fixture("media/tiny.mp4");
    static const std::string song = Fixture("media/tiny.m4a");
    static const std::string voice = Fixture("media/tiny.mp3");
    const bool isPicture = path.find("mmbiz") != std::string::npos;
    const bool isMp3 = path.ends_with(".mp3") || path.find("getvoice") != std::string::npos;
    // "mmbiz" wins over the extension; then .mp3 or getvoice means voice, .m4a a song, and
    // anything else a video.
    std::string start = isPicture ? picture : isMp3 ? voice : path.ends_with(".m4a") ? song : video;
    // rest is written as four big-endian bytes and followed by "free", so the box runs to the end
    // of the file. A 60000-byte video after a 1000-byte fixture gives rest 59000, that is 00 00 E6
    // 78. Files too small for this 8-byte header get none.
    if (!isPicture && !isMp3 && size >= start.size() + 8) {
        // An MP4 reader skips the rest as a "free" box.
        const std::size_t rest = size - start.size();
        for (int shift = 24; shift >= 0; shift -= 8) {
            start += static_cast<char>((rest >> shift) & 0xFF);
        }
        start += "free";
    }
    // A size smaller than the prefix keeps only its first size bytes.
    bytes.replace(0, std::min(size, start.size()), start.substr(0, std::min(size, start.size())));
    return bytes;
}

void WeChatFixtureServer::AnswerFastReadsWithVerification(std::chrono::milliseconds gap) {
    std::lock_guard lock(mutex_);
    fastestRead_ = gap;
}

void WeChatFixtureServer::BlockNextReads(int count) {
    std::lock_guard lock(mutex_);
    blockedReads_ = count;
}

int WeChatFixtureServer::PageReads() const {
    std::lock_guard lock(mutex_);
    return pageReads_;
}

int WeChatFixtureServer::VerificationPages() const {
    std::lock_guard lock(mutex_);
    return verificationPages_;
}

Reply WeChatFixtureServer::Answer(const Request& request) {
    {
        std::lock_guard lock(mutex_);
        if (request.path.starts_with("/s/")) {
            ++pageReads_;
            const auto now = std::chrono::steady_clock::now();
            // A gap must be set and an earlier read must exist. lastRead_ is updated on every page
            // read, blocked or not, so each read is timed against the one just before it.
            const bool tooFast = fastestRead_ && lastRead_ && now - *lastRead_ < *fastestRead_;
            lastRead_ = now;
            if (tooFast || blockedReads_ > 0) {
                // A read refused for being too fast, with no blocked reads left, keeps the count
                // at zero instead of going negative.
                blockedReads_ = std::max(blockedReads_ - 1, 0);
                ++verificationPages_;
                return Reply{.body =
                                 "<html><head><title></title></head><body><p>环境异常</p>"
                                 "<p>当前环境异常，完成验证后即可继续访问。</p></body></html>"};
            }
        }
        // Pages are looked up before answers, so a path registered as both gets the page.
        if (const auto page = pages_.find(request.path); page != pages_.end()) {
            return Reply{.body = page->second};
        }
        if (const auto answer = answers_.find(request.path); answer != answers_.end()) {
            return Reply{.status = answer->second.first, .body = answer->second.second};
        }
    }
    // The lock is released first because FileBytes takes mutex_ itself.
    if (request.path.starts_with("/s/")) {
        return Reply{.status = 404, .body = "<html><head><title></title></head></html>"};
    }
    // ServeBytes answers HEAD and range requests from the full generated bytes.
    return ServeBytes(request, FileBytes(request.path));
}

}  // namespace tovrin::test
