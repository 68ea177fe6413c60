#include "unavailable_page.h"

#include <array>

namespace tovrin {

namespace {

constexpr std::string_view kExpired =
    "文章链接已过期：请在微信里重新打开这篇文章，复制新的链接后再试。";
constexpr std::string_view kDeleted = "这篇文章已被作者删除，无法保存。";
constexpr std::string_view kBlocked = "这篇文章因违规已被微信禁止查看，无法保存。";
constexpr std::string_view kVerify =
    "微信要求先完成验证（环境异常）：请在浏览器里打开这个链接完成验证，稍后再试。";

struct Marker {
    std::string_view text;  // what the page says
    std::string_view reason;
};

// What these pages say, most specific first: a deleted or blocked article's page may also carry
// the words of the verification page in its scripts.
constexpr std::array kMarkers = {
    Marker{"链接已过期", kExpired},
    Marker{"已被发布者删除", kDeleted},
    Marker{"该内容已被删除", kDeleted},
    Marker{"因违规无法查看", kBlocked},
    Marker{"涉嫌违反相关法律法规和政策", kBlocked},
    Marker{"经审核涉嫌侵权", kBlocked},
    Marker{"已被屏蔽", kBlocked},
    Marker{"环境异常", kVerify},
    Marker{"完成验证后即可继续访问", kVerify},
};

const Marker* FirstMarker(std::string_view pageHtml) {
    for (const Marker& marker : kMarkers) {
        if (pageHtml.find(marker.text) != std::string_view::npos) {
            return &marker;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> UnavailableReason(std::string_view pageHtml) {
    const Marker* marker = FirstMarker(pageHtml);
    return marker ? std::optional<std::string>(marker->reason) : std::nullopt;
}

bool AsksForVerification(std::string_view pageHtml) {
    const Marker* marker = FirstMarker(pageHtml);
    return marker && marker->reason == kVerify;
}

}  // namespace tovrin
