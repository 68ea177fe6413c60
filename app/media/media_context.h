#pragma once

// What the media resolvers work with: the program's HTTP client, the service endpoints, and the
// two ways they reach the rest of the program.

#include <functional>
#include <stdexcept>
#include <string>

#include "core/endpoints.h"
#include "core/queue_entry.h"
#include "platform/http_client.h"

namespace tovrin {

struct MediaContext {
    const HttpClient& http;
    const Endpoints& endpoints;
    // Shows "解析失败！" and waits until the user has seen it.
    std::function<void()> reportParseFailure;
    // Hands an entry to the download queue.
    std::function<void(const QueueEntry&)> queue;
};

// The Tencent video service answered without the members every video has: the article is
// abandoned without a word.
class SilentAbort : public std::exception {
  public:
    const char* what() const noexcept override { return "silent abort"; }
};

// A failure that ends the article command with the program's error report, in its own words.
class MediaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tovrin
