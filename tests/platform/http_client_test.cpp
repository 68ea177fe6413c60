#include "http_client.h"

#include <gtest/gtest.h>

#include "test_http_server.h"

namespace tovrin {
namespace {

using test::Reply;
using test::Request;
using test::TestHttpServer;

TEST(HttpClient, GetsBodiesFollowsRedirectsAndReportsStatus) {
    TestHttpServer server([](const Request& r) {
        Reply reply;
        if (r.path == "/old") {
            reply.status = 302;
            reply.headers.emplace_back("Location", "/page");
        } else if (r.path == "/page") {
            reply.body = "<html>文章</html>";
        } else {
            reply.status = 404;
            reply.body = "missing";
        }
        return reply;
    });
    const HttpClient client;
    const HttpResponse page = client.Get(server.Url("/old"));
    EXPECT_TRUE(page.Succeeded());
    EXPECT_EQ(page.body, "<html>文章</html>");

    const HttpResponse missing = client.Get(server.Url("/nothing"));
    EXPECT_TRUE(missing.ok);
    EXPECT_FALSE(missing.Succeeded());
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "missing");  // error pages keep their body for callers that want it

    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].Header("user-agent"), kClientUserAgent);
    EXPECT_EQ(HttpClient({.userAgent = kPageUserAgent}).Get(server.Url("/page")).body, page.body);
    EXPECT_EQ(server.Requests().back().Header("user-agent"), kPageUserAgent);
}

TEST(HttpClient, HeadReportsTheContentLength) {
    TestHttpServer server([](const Request& r) {
        Reply reply;
        reply.body = std::string(5000, 'x');
        if (r.path == "/chunked") {
            reply.chunked = true;
        }
        return reply;
    });
    const HttpClient client;
    const HttpResponse head = client.Head(server.Url("/file"));
    EXPECT_TRUE(head.Succeeded());
    EXPECT_EQ(head.contentLength, 5000);
    EXPECT_EQ(server.Requests().back().method, "HEAD");
    EXPECT_FALSE(client.Head(server.Url("/chunked")).contentLength.has_value());
}

TEST(HttpClient, UnreachableAndStalledServersFailInsteadOfHanging) {
    const HttpClient client;
    const HttpResponse refused = client.Get("http://127.0.0.1:1/");
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.empty());

    TestHttpServer server([](const Request&) {
        Reply reply;
        reply.body = std::string(1000, 'x');
        reply.stallAfter = 10;
        reply.stallFor = std::chrono::seconds(10);
        return reply;
    });
    const HttpClient impatient({.stallTimeout = std::chrono::milliseconds(1000)});
    EXPECT_FALSE(impatient.Get(server.Url("/stall")).ok);
}

}  // namespace
}  // namespace tovrin
