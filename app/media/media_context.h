#pragma once

// What the media resolvers work with: the program's HTTP client, the service endpoints, and the
// two ways they reach the rest of the program.

#include <functional>
#include <string>

#include "common/result.h"
#include "core/endpoints.h"
#include "core/queue_entry.h"
#include "platform/http_client.h"
#include "platform/request_pacer.h"

namespace tovrin {

struct MediaContext {
    const HttpClient& http;
    const Endpoints& endpoints;
    // Shows "解析失败！" and waits until the user has seen it.
    std::function<void()> reportParseFailure;
    // Hands an entry to the download queue.
    std::function<void(const QueueEntry&)> queue;
    // Spaces the requests to WeChat's and Tencent's services; none: not spaced.
    RequestPacer* servicePace = nullptr;
};

// A request to a service (video info and keys, the video player, the song services), in its
// turn; throws Cancelled when the program is closing.
HttpResponse ServiceGet(const MediaContext& context, const std::string& url);

// A resolver that fails ends the article: with the program's error report when its Status says
// why, without a word when its text is empty (a Tencent video answer without the members every
// video has). Cancelled passes through.

}  // namespace tovrin
