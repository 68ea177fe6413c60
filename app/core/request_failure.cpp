/*
 * Maps a response's failure kind to a fixed message for the user; a response with no failure kind
 * is described by its HTTP status.
 */
#include "request_failure.h"

namespace tovrin {

std::string DescribeRequestFailure(const HttpResponse& response) {
    switch (response.failure) {
        case HttpFailure::BadAddress:
            return "网址无效";
        case HttpFailure::NoNetwork:
            return "没有网络连接，请检查网络后重试";
        case HttpFailure::HostNotFound:
            return "找不到服务器（域名无法解析），请检查网址和网络设置";
        case HttpFailure::Refused:
            return "服务器拒绝了连接";
        case HttpFailure::TimedOut:
            return "服务器没有及时应答，请稍后重试";
        case HttpFailure::Tls:
            return "无法建立安全连接（HTTPS 握手或证书出错）";
        case HttpFailure::Network:
            return "网络连接中断，请稍后重试";
        case HttpFailure::TooLarge:
            return "服务器的应答过大";
        case HttpFailure::Cancelled:
            return "已取消";
        case HttpFailure::None:
            break;
    }
    // Reached for HttpFailure::None, an answer that came back but was not usable: status 404 gives
    // the message followed by " 404".
    return "服务器返回错误 " + std::to_string(response.status);
}

}  // namespace tovrin
