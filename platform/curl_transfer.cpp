/*
 * Holds what every libcurl transfer shares: the once-only global set-up, the options each easy
 * handle gets before it runs, and the mapping from libcurl's result codes to the program's
 * HttpFailure kinds.
 */
#include "curl_transfer.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace tovrin {

void EnsureCurlInitialized() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait until the single initialisation has run.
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
    // Redirects are followed, at most 20, each held to http and https by the option above.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
    // Keeps libcurl from using signals for its time-outs, which a program with several threads
    // needs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connectTimeout.count()));
    // A transfer slower than speedFloor bytes per second for speedWindow seconds is aborted; a
    // floor of 1 and a window of 30, for example, end a stalled transfer after 30 seconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.speedFloor));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.speedWindow.count()));
    // A total time-out of zero or less sets nothing, leaving the transfer without an overall
    // limit.
    if (limits.totalTimeout.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
    }
    // libcurl keeps this pointer and writes its message there, so the buffer must outlive the
    // handle's transfers.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
}

HttpFailure ClassifyTransferFailure(CURLcode code, long osErrno, bool hasRoute) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HttpFailure::BadAddress;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            // Without a route out, a name that fails to resolve means no network, not a wrong
            // name.
            return hasRoute ? HttpFailure::HostNotFound : HttpFailure::NoNetwork;
        case CURLE_COULDNT_CONNECT:
            // A failed connect is told apart by the system error of the attempt: refused, timed
            // out or an unreachable or down network.
            switch (osErrno) {
                case ECONNREFUSED:
                    return HttpFailure::Refused;
                case ETIMEDOUT:
                    return HttpFailure::TimedOut;
                case ENETUNREACH:
                case ENETDOWN:
                    return HttpFailure::NoNetwork;
                default:
                    return hasRoute ? HttpFailure::Network : HttpFailure::NoNetwork;
            }
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::TimedOut;
        // Every TLS handshake, certificate, pinning and required-TLS failure is reported as the
        // one Tls kind.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return HttpFailure::Tls;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpFailure::TooLarge;
        // Any other code, also one not listed here, counts as a generic network failure.
        default:
            return HttpFailure::Network;
    }
}

}  // namespace tovrin
