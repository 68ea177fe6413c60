// Pages WeChat sends instead of an article, recognised by what they say.

#include "article/unavailable_page.h"

#include <gtest/gtest.h>

#include "support/wechat_fixture_server.h"

namespace tovrin {
namespace {

// A title-less message page as WeChat lays them out, saying `text`.
std::string MessagePage(const std::string& text) {
    // The text is joined in unescaped, so it may carry markup: the verification case puts a <p>
    // inside the heading.
    return "<html><head><title></title></head><body><div class=\"weui-msg\"><h2 "
           "class=\"weui-msg__title\">" +
           text + "</h2></div></body></html>";
}

// Every case is checked two ways: UnavailableReason must begin with the case's reason, and
// AsksForVerification must hold for the one case named "verification" and for no other.
TEST(UnavailablePage, EachKindOfPageSaysWhyAndAnyOtherPageSaysNothing) {
    struct Case {
        const char* name;
        std::string page;
        const char* reasonStart;  // nullptr: not such a page
    };
    // The deleted page with the verification text in a script shows that words inside a script
    // neither make a page ask for verification nor change its reason.
    const std::vector<Case> cases = {
        {"expired (real page)",
         test::WeChatFixtureServer::Fixture("pages/sogou_expired_link_error_page_raw.html"),
         "文章链接已过期"},
        {"deleted", MessagePage("该内容已被发布者删除"), "这篇文章已被作者删除"},
        {"removed for the rules", MessagePage("此内容因违规无法查看"), "这篇文章因违规"},
        {"removed after a complaint", MessagePage("此内容被投诉且经审核涉嫌侵权，无法查看。"),
         "这篇文章因违规"},
        {"verification", MessagePage("环境异常<p>当前环境异常，完成验证后即可继续访问。</p>"),
         "微信要求先完成验证"},
        {"deleted, its scripts mentioning the verification",
         MessagePage("该内容已被发布者删除") + "<script>var t='环境异常';</script>",
         "这篇文章已被作者删除"},
        {"an article without a title",
         test::WeChatFixtureServer::Fixture("pages/goscraper_2018-01-03_images_only_raw.html"),
         nullptr},
        {"empty", "", nullptr},
    };
    for (const auto& [name, page, reasonStart] : cases) {
        SCOPED_TRACE(name);
        const auto reason = UnavailableReason(page);
        EXPECT_EQ(AsksForVerification(page), std::string_view(name) == "verification");
        if (reasonStart == nullptr) {
            // The streamed *reason is evaluated only when the expectation fails, that is, only
            // when reason holds a value.
            EXPECT_FALSE(reason) << *reason;
        } else {
            ASSERT_TRUE(reason);
            // rfind with position 0 matches only at the start, so this checks a prefix and leaves
            // the rest of the reason free.
            EXPECT_EQ(reason->rfind(reasonStart, 0), 0u) << *reason;
        }
    }
}

}  // namespace
}  // namespace tovrin
