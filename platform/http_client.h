#pragma once

// A blocking HTTP client for the small requests of the program: pages, service answers, size
// probes. Each call uses handles of its own, so any thread may call it. Redirects are followed,
// proxies come from the environment as libcurl reads them (http_proxy, https_proxy, no_proxy),
// only http and https are spoken, and every request is bounded: a connect time-out, a speed
// floor, a longest time and a largest body. A request ends at once when the client's cancel
// token is cancelled.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cancel_token.h"
#include "platform/transfer_limits.h"

namespace tovrin {

inline constexpr char kClientUserAgent[] = "Mozilla/4.0 (compatible; Clever Internet Suite)";
inline constexpr char kPageUserAgent[] = "Internet Explorer 11.0";

// Why no whole response arrived.
enum class HttpFailure {
    None,
    BadAddress,    // not an http or https address the client can read
    NoNetwork,     // this machine has no network to send the request on
    HostNotFound,  // the host name does not resolve
    Refused,       // the server's machine refused the connection
    TimedOut,      // no connection, no answer or too slow within the request's limits
    Tls,           // the secure connection failed (handshake, certificate)
    Network,       // reset, cut off, or redirected without end
    TooLarge,      // the body passed the request's limit
    Cancelled,
};

struct HttpResponse {
    bool ok = false;   // a whole response arrived (any status)
    long status = 0;   // its HTTP status; also of a response cut off, 0 when none came
    std::string body;  // the body, byte for byte
    HttpFailure failure = HttpFailure::None;
    std::string error;                          // why no response arrived, in the client's words
    bool partial = false;                       // some of the body had arrived before the failure
    std::optional<std::int64_t> contentLength;  // of a HEAD answer, when the server sent one

    // A response with a 2xx status: what callers that "fail on an error status" want.
    bool Succeeded() const { return ok && status >= 200 && status < 300; }
};

struct HttpOptions {
    std::string userAgent = kClientUserAgent;
    TransferLimits limits{.totalTimeout = std::chrono::seconds(60)};
    const CancelToken* cancel = nullptr;
};

// What one request may take: service answers are a few kilobytes, pages a few megabytes.
struct RequestLimits {
    std::size_t maxBodySize = 8 << 20;
    std::optional<std::chrono::milliseconds> totalTimeout;  // the client's when unset
    std::string_view userAgent;                             // the client's when empty
};

class HttpClient {
  public:
    explicit HttpClient(HttpOptions options = {});

    HttpResponse Get(std::string_view url, const RequestLimits& limits = {}) const;
    HttpResponse Head(std::string_view url) const;

    const CancelToken* Cancel() const { return options_.cancel; }
    // The same client, ended by another token (one that follows this client's, for work the user
    // may stop on its own).
    HttpClient WithCancel(const CancelToken* cancel) const {
        HttpOptions options = options_;
        options.cancel = cancel;
        return HttpClient(std::move(options));
    }

  private:
    HttpResponse Perform(std::string_view url, bool head, const RequestLimits& limits) const;

    HttpOptions options_;
};

}  // namespace tovrin
