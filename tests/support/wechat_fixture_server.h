#pragma once

// A local stand-in for the WeChat and Tencent services: article pages (their image addresses
// pointed at this server), the video info, key, video player, QQ Music, Kugou and voice
// requests, and the bytes of every image, video and audio file, with HEAD and ranges.

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "support/test_http_server.h"

namespace tovrin::test {

class WeChatFixtureServer {
  public:
    explicit WeChatFixtureServer(NetworkModel network = {});

    std::string Origin() const { return server_.Url(""); }

    // Serves `html` at /s/<name> (or at `path` when it starts with "/"), image hosts rewritten.
    std::string AddPage(const std::string& name, std::string html);
    // The answer for requests whose path is `path` ("/getinfo", "/mp/qqmusic", ...); "{ORIGIN}"
    // stands for this server, and every "url" of a Tencent answer is pointed at it.
    void SetAnswer(const std::string& path, std::string body, int status = 200);
    // The size of the file at `path` (default: 4 KiB for images, 60 KiB for anything else).
    void SetFileSize(const std::string& path, std::size_t size);

    std::vector<Request> Requests() const { return server_.Requests(); }

    // As WeChat does with a tool: a page read that comes less than `gap` after the one before is
    // answered with the verification page.
    void AnswerFastReadsWithVerification(std::chrono::milliseconds gap);
    // The next `count` page reads are answered with the verification page, however slow.
    void BlockNextReads(int count);
    // The reads of article pages (paths under /s/), and how many got the verification page.
    int PageReads() const;
    int VerificationPages() const;

    // A fixture file's text; `relative` is below tests/fixtures.
    static std::string Fixture(const std::string& relative);
    // The page with a title meta, as current pages carry one.
    static std::string WithTitle(std::string html, const std::string& title);
    // The bytes served for a path.
    std::string FileBytes(const std::string& path) const;

  private:
    Reply Answer(const Request& request);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    std::map<std::string, std::pair<int, std::string>> answers_;
    std::map<std::string, std::size_t> sizes_;
    std::optional<std::chrono::milliseconds> fastestRead_;
    int blockedReads_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastRead_;
    int pageReads_ = 0;
    int verificationPages_ = 0;
    TestHttpServer server_;
};

}  // namespace tovrin::test
