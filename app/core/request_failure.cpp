#include "request_failure.h"

namespace tovrin {

std::string DescribeRequestFailure(const HttpResponse& response) {
    switch (response.failure) {
        case HttpFailure::BadAddress:
            return "网址无效";
        case HttpFailure::HostNotFound:
            return "找不到服务器";
        case HttpFailure::Network:
            return "网络连接失败";
        case HttpFailure::TooLarge:
            return "服务器的应答过大";
        case HttpFailure::Cancelled:
            return "已取消";
        case HttpFailure::None:
            break;
    }
    return "服务器返回错误 " + std::to_string(response.status);
}

}  // namespace tovrin
