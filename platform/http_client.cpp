#include "http_client.h"

#include <curl/curl.h>

#include <memory>

#include "curl_global.h"

namespace tovrin {

namespace {

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {
    EnsureCurlInitialized();
}

HttpResponse HttpClient::Get(std::string_view url) const {
    return Perform(url, false);
}

HttpResponse HttpClient::Head(std::string_view url) const {
    return Perform(url, true);
}

HttpResponse HttpClient::Perform(std::string_view url, bool head) const {
    HttpResponse response;
    const std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) {
        response.error = "out of memory";
        return response;
    }
    const std::string address(url);
    CURL* h = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, options_.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever the build decodes
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>((options_.stallTimeout.count() + 999) / 1000));
    if (head) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    }
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        response.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        response.body.clear();
        return response;
    }
    response.ok = true;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        response.contentLength = length;
    }
    return response;
}

}  // namespace tovrin
