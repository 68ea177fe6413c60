/*
 * Runs each GET or HEAD on a fresh libcurl easy handle, driven by a multi handle of its own so
 * that a cancellation can wake the wait. Perform merges the client's limits with the request's and
 * streams the body through AppendBody under maxBodySize. It loops perform and poll until the
 * transfer ends or the token is cancelled. A failure then becomes an HttpFailure and a message,
 * and any body that had arrived is dropped.
 */
#include "http_client.h"

#include "platform/curl_transfer.h"
#include "platform/host_address.h"

namespace tovrin {

namespace {

// Write target handed to libcurl. Perform reads tooLarge afterwards to tell a body over the limit
// from other transfer errors.
struct BodySink {
    std::string* body;
    std::size_t limit;
    bool tooLarge = false;
};

// Accepts a chunk only while the body stays within the limit. With limit 10 and 8 bytes held, a
// 3-byte chunk returns 0, which libcurl takes as a write error that ends the transfer.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto& sink = *static_cast<BodySink*>(target);
    const std::size_t length = size * count;
    if (sink.body->size() + length > sink.limit) {
        sink.tooLarge = true;
        return 0;  // aborts the transfer
    }
    sink.body->append(data, length);
    return length;
}

}  // namespace

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {
    EnsureCurlInitialized();
}

HttpResponse HttpClient::Get(std::string_view url, const RequestLimits& limits) const {
    return Perform(url, false, limits);
}

// No write callback is installed for HEAD, so of the default RequestLimits only the client's
// timeout and user agent apply.
HttpResponse HttpClient::Head(std::string_view url) const {
    return Perform(url, true, {});
}

HttpResponse HttpClient::Perform(std::string_view url, bool head,
                                 const RequestLimits& limits) const {
    HttpResponse response;
    const CancelToken* cancel = options_.cancel;
    // A token that is already cancelled ends the call before any handle is made.
    if (cancel && cancel->IsCancelled()) {
        response.failure = HttpFailure::Cancelled;
        response.error = "cancelled";
        return response;
    }
    const EasyHandle easy(curl_easy_init());
    const MultiHandle multi(curl_multi_init());
    if (!easy || !multi) {
        response.failure = HttpFailure::Network;
        response.error = "out of memory";
        return response;
    }
    CURL* h = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};
    // A request may override only the longest time; the other transfer limits stay the client's.
    TransferLimits transfer = options_.limits;
    if (limits.totalTimeout) {
        transfer.totalTimeout = *limits.totalTimeout;
    }
    ConfigureTransfer(h,
                      limits.userAgent.empty() ? options_.userAgent : std::string(limits.userAgent),
                      transfer, errorText);
    const std::string address(url);
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever the build decodes
    // The sink lives on this frame, which outlasts the transfer loop below.
    BodySink sink{&response.body, limits.maxBodySize};
    if (head) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // Refused before the body starts when the server states its length.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodySize));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    }

    // The multi interface waits in a poll that a cancellation can wake.
    curl_multi_add_handle(multi.get(), h);
    // The subscription exists only while the loop runs. It is reset before the easy handle leaves
    // the multi handle.
    std::optional<CancelToken::Subscription> wake;
    if (cancel) {
        wake.emplace(*cancel, [m = multi.get()] { curl_multi_wakeup(m); });
    }
    CURLcode code = CURLE_OK;
    bool cancelled = false;
    // Each pass drives the transfer, then leaves when nothing is running or the token is
    // cancelled. Otherwise it waits up to a second for activity or a wakeup.
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            // A multi-level error is reported as out of memory.
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int left = 0;
            const CURLMsg* message = curl_multi_info_read(multi.get(), &left);
            // Without a completion message the result stays CURLE_OK.
            code = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_OK;
            break;
        }
        if (cancel && cancel->IsCancelled()) {
            cancelled = true;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    wake.reset();
    curl_multi_remove_handle(multi.get(), h);

    // Read on failure too, so a response cut off still reports its status.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (cancelled || code != CURLE_OK) {
        // Records whether bytes had arrived before they are discarded.
        response.partial = !response.body.empty();
        response.body.clear();
        if (cancelled) {
            response.failure = HttpFailure::Cancelled;
            response.error = "cancelled";
        } else if (sink.tooLarge) {
            response.failure = HttpFailure::TooLarge;
        } else {
            long osErrno = 0;
            curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
            // The routing table is read only when it decides between two names.
            const bool hasRoute =
                (code != CURLE_COULDNT_RESOLVE_HOST && code != CURLE_COULDNT_RESOLVE_PROXY &&
                 code != CURLE_COULDNT_CONNECT) ||
                HasNetworkRoute();
            response.failure = ClassifyTransferFailure(code, osErrno, hasRoute);
        }
        // Tests the resulting failure, not the sink, so TooLarge gets this message whichever path
        // set it. A limit of 8 << 20 bytes reads "8 MB"; the shift drops any remainder.
        if (response.failure == HttpFailure::TooLarge) {
            response.error =
                "the answer is larger than " + std::to_string(limits.maxBodySize >> 20) + " MB";
        } else if (!cancelled) {
            // libcurl's detailed error text is preferred over the generic text for the code.
            response.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        }
        return response;
    }
    response.ok = true;
    // libcurl reports -1 when the length is unknown, so only a non-negative length is stored.
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        response.contentLength = length;
    }
    return response;
}

}  // namespace tovrin
