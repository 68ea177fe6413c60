#pragma once

// What every libcurl transfer of the program shares: the process-wide set-up, handles that free
// themselves, and one set of rules for a request (http and https only, redirects, time-outs and
// a speed floor), so that no transfer can hang for ever or be pointed at a local file.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/http_client.h"
#include "platform/transfer_limits.h"

namespace tovrin {

// libcurl's process-wide set-up runs once, before any handle is made.
void EnsureCurlInitialized();

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Protocols, redirects, user agent, time-outs and the speed floor. `errorText` (at least
// CURL_ERROR_SIZE bytes) receives libcurl's explanation of a failure.
void ConfigureTransfer(CURL* easy, const std::string& userAgent, const TransferLimits& limits,
                       char* errorText);

// Why a transfer failed, from libcurl's code, the system's error number of the connection attempt
// (CURLINFO_OS_ERRNO) and whether this machine has a route out at all: a name that does not
// resolve on a machine without one is no network, not a wrong name.
HttpFailure ClassifyTransferFailure(CURLcode code, long osErrno, bool hasRoute);

}  // namespace tovrin
