#pragma once

// What the media resolvers work with: the program's HTTP client, the service endpoints, and the
// two ways they reach the rest of the program.

#include <functional>
#include <string>

#include "common/result.h"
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

// A resolver that fails ends the article: with the program's error report when its Status says
// why, without a word when its text is empty (a Tencent video answer without the members every
// video has). Cancelled passes through.

}  // namespace tovrin
