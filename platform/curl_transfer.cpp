#include "curl_transfer.h"

#include <cstdlib>
#include <mutex>

namespace tovrin {

void EnsureCurlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            std::abort();  // only fails when the process is out of memory
        }
    });
}

void ConfigureTransfer(CURL* easy, const std::string& userAgent, const TransferLimits& limits,
                       char* errorText) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    // Addresses come from pages and service answers: a file:// or other scheme, also through a
    // redirect, would copy local files or reach other services.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.speedFloor));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.speedWindow.count()));
    if (limits.totalTimeout.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
    }
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
}

}  // namespace tovrin
