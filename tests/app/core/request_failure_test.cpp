#include "core/request_failure.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

// Each kind of failure in its own words: the window, `Tovrin get` and the update check all say
// these.
TEST(DescribeRequestFailure, NamesEachKindOfFailure) {
    struct Case {
        HttpResponse response;
        const char* words;
    };
    const Case cases[] = {
        {{.failure = HttpFailure::BadAddress}, "网址无效"},
        {{.failure = HttpFailure::NoNetwork}, "没有网络连接，请检查网络后重试"},
        {{.failure = HttpFailure::HostNotFound},
         "找不到服务器（域名无法解析），请检查网址和网络设置"},
        {{.failure = HttpFailure::Refused}, "服务器拒绝了连接"},
        {{.failure = HttpFailure::TimedOut}, "服务器没有及时应答，请稍后重试"},
        {{.failure = HttpFailure::Tls}, "无法建立安全连接（HTTPS 握手或证书出错）"},
        {{.failure = HttpFailure::Network}, "网络连接中断，请稍后重试"},
        {{.failure = HttpFailure::TooLarge}, "服务器的应答过大"},
        {{.failure = HttpFailure::Cancelled}, "已取消"},
        {{.ok = true, .status = 404}, "服务器返回错误 404"},
        {{.ok = true, .status = 503}, "服务器返回错误 503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(DescribeRequestFailure(c.response), c.words);
    }
}

}  // namespace
}  // namespace tovrin
