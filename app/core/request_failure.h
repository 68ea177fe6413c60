#pragma once

#include <string>

#include "platform/http_client.h"

namespace tovrin {

// Why a request brought no usable answer, in the program's own words (never the HTTP library's),
// one phrase without a full stop: "没有网络连接", "找不到服务器 …", "服务器返回错误 404", ...
// Every message about a request the user can meet names its failure with these words.
std::string DescribeRequestFailure(const HttpResponse& response);

}  // namespace tovrin
