#pragma once

#include <string>

#include "platform/http_client.h"

namespace tovrin {

// Why a request brought no usable answer, in the program's own words (never the HTTP library's):
// "找不到服务器", "网络连接失败", "服务器返回错误 404", ...
std::string DescribeRequestFailure(const HttpResponse& response);

}  // namespace tovrin
