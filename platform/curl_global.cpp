#include "curl_global.h"

#include <curl/curl.h>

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

}  // namespace tovrin
