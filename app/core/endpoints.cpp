/*
 * Builds the service origins from the built-in defaults. Each one is replaced by its environment
 * variable when that variable is set and not empty, with trailing slashes dropped.
 */
#include "endpoints.h"

#include <cstdlib>

namespace tovrin {

namespace {

void Override(std::string& value, const char* variable) {
    if (const char* set = std::getenv(variable); set && *set) {
        value = set;
        while (!value.empty() && value.back() == '/') {
            value.pop_back();
        }
    }
}

}  // namespace

Endpoints Endpoints::FromEnvironment() {
    Endpoints endpoints;
    std::string wechat;
    // One variable redirects both the plain and the secure article origin; when it is unset, both
    // defaults stay.
    Override(wechat, "TOVRIN_WECHAT_ORIGIN");
    if (!wechat.empty()) {
        endpoints.wechatHttp = wechat;
        endpoints.wechatHttps = wechat;
    }
    Override(endpoints.voice, "TOVRIN_VOICE_ORIGIN");
    Override(endpoints.tencentVideo, "TOVRIN_TXVIDEO_ORIGIN");
    Override(endpoints.updateHost, "TOVRIN_UPDATE_HOST");
    // The port must parse as 1 to 65535. "0", "70000" or text with no leading digits (strtol gives
    // 0) keep 8090.
    if (const char* port = std::getenv("TOVRIN_UPDATE_PORT"); port && *port) {
        const long value = std::strtol(port, nullptr, 10);
        if (value > 0 && value < 65536) {
            endpoints.updatePort = static_cast<std::uint16_t>(value);
        }
    }
    return endpoints;
}

}  // namespace tovrin
