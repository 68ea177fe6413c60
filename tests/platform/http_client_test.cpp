/*
 * Tests HttpClient against a local TestHttpServer, whose handler builds each Reply from the
 * request path and which records every request for later inspection. A response carries ok for a
 * completed transfer and Succeeded, which also needs a non-error status; it also carries the
 * status, body, content length and a failure class. ClassifyTransferFailure maps libcurl codes,
 * errno and route availability to that class. Size, speed and time limits come from client options
 * and from each Get, and a CancelToken stops transfers.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/curl_transfer.h"
#include "support/test_http_server.h"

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
    // /old answers 302 to /page, so this body can only have come from following the redirect.
    const HttpResponse page = client.Get(server.Url("/old"));
    EXPECT_TRUE(page.Succeeded());
    EXPECT_EQ(page.body, "<html>文章</html>");

    const HttpResponse missing = client.Get(server.Url("/nothing"));
    // A 404 still counts as a completed transfer: ok is true while Succeeded is false.
    EXPECT_TRUE(missing.ok);
    EXPECT_FALSE(missing.Succeeded());
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "missing");  // error pages keep their body for callers that want it

    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].Header("user-agent"), kClientUserAgent);
    // A client built with another user agent sends that one instead of kClientUserAgent, as the
    // last recorded request shows.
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
    // A chunked reply sends no Content-Length, so the length stays empty rather than becoming
    // zero.
    EXPECT_FALSE(client.Head(server.Url("/chunked")).contentLength.has_value());
}

TEST(HttpClient, UnreachableAndStalledServersFailInsteadOfHanging) {
    const HttpClient client;
    // Nothing listens on port 1 here, so the connection is refused at once.
    const HttpResponse refused = client.Get("http://127.0.0.1:1/");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.failure, HttpFailure::Refused);
    EXPECT_FALSE(refused.error.empty());

    TestHttpServer server([](const Request&) {
        Reply reply;
        reply.body = std::string(1000, 'x');
        // The server sends 10 bytes and then waits 10 seconds. With a one-second speed window, the
        // client gives up long before that and reports TimedOut.
        reply.stallAfter = 10;
        reply.stallFor = std::chrono::seconds(10);
        return reply;
    });
    const HttpClient impatient({.limits = {.speedWindow = std::chrono::seconds(1)}});
    const HttpResponse stalled = impatient.Get(server.Url("/stall"));
    EXPECT_FALSE(stalled.ok);
    EXPECT_EQ(stalled.failure, HttpFailure::TimedOut);
}

// What libcurl and the system say, told apart as the user needs them told apart.
TEST(HttpClient, ClassifiesFailuresByWhatWentWrong) {
    struct Case {
        CURLcode code;
        long osErrno;
        bool hasRoute;
        HttpFailure expected;
    };
    // hasRoute splits the same code. A failed lookup, or an unreachable host with no route, means
    // NoNetwork; with a route, the same codes give HostNotFound or Network. For
    // CURLE_COULDNT_CONNECT the errno decides: ECONNREFUSED gives Refused and ETIMEDOUT gives
    // TimedOut.
    const Case cases[] = {
        {CURLE_URL_MALFORMAT, 0, true, HttpFailure::BadAddress},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, false, HttpFailure::BadAddress},
        {CURLE_COULDNT_RESOLVE_HOST, 0, true, HttpFailure::HostNotFound},
        {CURLE_COULDNT_RESOLVE_HOST, 0, false, HttpFailure::NoNetwork},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, true, HttpFailure::HostNotFound},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, true, HttpFailure::Refused},
        {CURLE_COULDNT_CONNECT, ETIMEDOUT, true, HttpFailure::TimedOut},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, true, HttpFailure::NoNetwork},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, true, HttpFailure::Network},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, false, HttpFailure::NoNetwork},
        {CURLE_OPERATION_TIMEDOUT, 0, true, HttpFailure::TimedOut},
        {CURLE_SSL_CONNECT_ERROR, 0, true, HttpFailure::Tls},
        {CURLE_PEER_FAILED_VERIFICATION, 0, true, HttpFailure::Tls},
        {CURLE_RECV_ERROR, ECONNRESET, true, HttpFailure::Network},
        {CURLE_PARTIAL_FILE, 0, true, HttpFailure::Network},
        {CURLE_TOO_MANY_REDIRECTS, 0, true, HttpFailure::Network},
        {CURLE_FILESIZE_EXCEEDED, 0, true, HttpFailure::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(curl_easy_strerror(c.code));
        EXPECT_EQ(ClassifyTransferFailure(c.code, c.osErrno, c.hasRoute), c.expected)
            << "errno " << c.osErrno << (c.hasRoute ? ", a route" : ", no route");
    }
}

// Every request is bounded: in what it may fetch, how large its answer may be, how slowly and how
// long it may run, and a cancellation ends it at once.
TEST(HttpClient, BoundsEveryRequest) {
    const std::string secret = ::testing::TempDir() + "/tovrin-http-secret";
    TestHttpServer server([&](const Request& r) {
        if (r.path == "/to-file") {
            return Reply{.status = 302, .headers = {{"Location", "file://" + secret}}};
        }
        if (r.path == "/loop") {
            return Reply{.status = 302, .headers = {{"Location", "/loop"}}};
        }
        if (r.path == "/large") {
            return Reply{.body = std::string(3000, 'x')};
        }
        if (r.path == "/endless") {
            return Reply{.endless = true};
        }
        if (r.path == "/drip") {
            return Reply{.body = std::string(1000, 'd'), .dripBytesPerSecond = 2};
        }
        if (r.path == "/slow-forever") {
            return Reply{.body = std::string(200000, 's'), .dripBytesPerSecond = 20000};
        }
        return Reply{.body = "ok"};
    });
    // These are the defaults for every Get: a transfer times out if it runs below 512 bytes a
    // second for one second, or runs over three seconds in total.
    const HttpClient client({.limits = {.speedFloor = 512,
                                        .speedWindow = std::chrono::seconds(1),
                                        .totalTimeout = std::chrono::seconds(3)}});
    struct Case {
        std::string url;
        RequestLimits limits;
        HttpFailure expected;
    };
    // /drip sends 2 bytes a second, far under the 512-byte floor. /slow-forever sends 20,000 bytes
    // a second, above the floor, but needs 10 seconds for 200,000 bytes, so it hits the one-second
    // total. /large is 3,000 bytes against a 1,000-byte cap, /endless never ends and so passes
    // 100,000, and /loop redirects to itself until libcurl gives up, which counts as Network.
    const Case cases[] = {
        {"file://" + secret, {}, HttpFailure::BadAddress},
        {"ftp://127.0.0.1/x", {}, HttpFailure::BadAddress},
        {"http://bad host/", {}, HttpFailure::BadAddress},
        {server.Url("/to-file"), {}, HttpFailure::BadAddress},
        {server.Url("/loop"), {}, HttpFailure::Network},
        {server.Url("/large"), {.maxBodySize = 1000}, HttpFailure::TooLarge},
        {server.Url("/endless"), {.maxBodySize = 100000}, HttpFailure::TooLarge},
        {server.Url("/drip"), {}, HttpFailure::TimedOut},
        {server.Url("/slow-forever"),
         {.totalTimeout = std::chrono::seconds(1)},
         HttpFailure::TimedOut},
        {server.Url("/fine"), {}, HttpFailure::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const HttpResponse response = client.Get(c.url, c.limits);
        EXPECT_EQ(response.failure, c.expected) << response.error;
        // ok and failure must agree: only a None failure is a completed transfer.
        EXPECT_EQ(response.ok, c.expected == HttpFailure::None);
    }

    CancelToken cancel;
    const HttpClient cancellable({.cancel = &cancel});
    std::thread canceller([&] {
        // The canceller waits until the server has recorded the /drip request, so the cancellation
        // lands while the transfer is under way.
        while (server.Requests().empty() || server.Requests().back().path != "/drip") {
            std::this_thread::yield();
        }
        cancel.Cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(cancellable.Get(server.Url("/drip")).failure, HttpFailure::Cancelled);
    // The cancelled transfer ends within 800 ms, far sooner than the drip would end on its own.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
    canceller.join();
    // The token stays cancelled, so a later request also fails as Cancelled.
    EXPECT_EQ(cancellable.Get(server.Url("/fine")).failure, HttpFailure::Cancelled);
}

}  // namespace
}  // namespace tovrin
