#pragma once

// A blocking HTTP client for the small requests of the program: pages, service answers, size
// probes. Each call uses its own libcurl handle, so any thread may call it. Redirects are
// followed, proxies come from the environment as libcurl reads them (http_proxy, https_proxy,
// no_proxy), and time-outs keep a dead or stalled server from blocking a call for ever.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

inline constexpr char kClientUserAgent[] = "Mozilla/4.0 (compatible; Clever Internet Suite)";
inline constexpr char kPageUserAgent[] = "Internet Explorer 11.0";

struct HttpResponse {
    bool ok = false;                            // a response arrived (any status)
    long status = 0;                            // its HTTP status
    std::string body;                           // the body, byte for byte
    std::string error;                          // why no response arrived, in the client's words
    std::optional<std::int64_t> contentLength;  // of a HEAD answer, when the server sent one

    // A response with a 2xx status: what callers that "fail on an error status" want.
    bool Succeeded() const { return ok && status >= 200 && status < 300; }
};

struct HttpOptions {
    std::string userAgent = kClientUserAgent;
    std::chrono::milliseconds connectTimeout{15000};
    // A transfer that moves no byte for this long is abandoned.
    std::chrono::milliseconds stallTimeout{30000};
};

class HttpClient {
  public:
    explicit HttpClient(HttpOptions options = {});

    HttpResponse Get(std::string_view url) const;
    HttpResponse Head(std::string_view url) const;

  private:
    HttpResponse Perform(std::string_view url, bool head) const;

    HttpOptions options_;
};

}  // namespace tovrin
