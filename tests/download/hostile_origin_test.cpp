// A hostile origin for every transfer: a server that misbehaves in each way a real one can. Every
// file ends byte-identical to what the server stands by, or Failed, within a stated time; every
// request of the HTTP client (pages and service answers) ends with its body or a failure that
// says why; nothing is written but the file asked for.

#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>

#include "download/multi_downloader.h"
#include "platform/http_client.h"
#include "support/test_files.h"
#include "support/test_http_server.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Reply;
using test::Request;
using test::ServeBytes;
using test::TestHttpServer;

// Runs every download and every plain GET against a server whose answers come from a table of
// misbehaviours, each paired with the outcome the client must reach. Behaviours() builds that
// table. Each entry's answer callback gets the request, a per-server count of earlier requests and
// the URL of a second, honest server, so a fault can hit only the first answer or change the file
// after the first two. The first test drives MultiDownloader through each entry and checks the
// final state, what the folder holds and the elapsed time. The second does the same for
// HttpClient::Get with a 1 MiB body cap. Bytes gives seeded pseudo-random bodies, so kBody and
// kNewer differ from each other but are the same on every run.
std::string Bytes(std::size_t size, unsigned seed = 11) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// Every honest answer serves these bytes. A prefix of them (the first 1000 or 200000 bytes) stands
// as the whole file in cases whose server claims a shorter size.
const std::string kBody = Bytes(300000);
// Seed 12 against the default 11 gives other bytes of the same length, so only validators or the
// bytes themselves can tell the two versions apart.
const std::string kNewer = Bytes(300000, 12);  // the same file after a change, of the same size

// How the origin answers the n-th request (counted from 0); `other` is a second, honest server.
struct Behaviour {
    const char* name;
    // n comes from a per-server atomic counter that is incremented on each request, so it counts
    // the requests of all connections together.
    std::function<Reply(const Request&, int n, const std::string& other)> answer;
    // When this is empty, the first test also requires the folder to be empty after the run.
    std::string file;           // what the downloaded file must hold; empty: Failed
    // Checked against the failure kind only when the GET gets no HTTP answer at all; a 503 or 429
    // that arrives is judged apart from it.
    HttpFailure page;           // what a GET of the client ends with
    // Two cases set it: kNewer with kBody, and kBody with its 200000-byte prefix. Done must then
    // yield exactly one of the two, and Failed must leave the folder empty.
    std::string alsoFine = {};  // a file the server stands by too (then Failed is fine as well)
};

// Both tests walk this same list in order, and each entry runs against a new server with its own
// request count.
std::vector<Behaviour> Behaviours() {
    // Answers the first request (n == 0) with the given status and the body "busy", with a
    // Retry-After header when one is given. Every later request is answered honestly, so a client
    // that retries once gets kBody.
    const auto busyOnce = [](int status, const char* retryAfter) {
        return [=](const Request& r, int n, const std::string&) {
            if (n == 0) {
                Reply reply{.status = status, .body = "busy"};
                if (retryAfter) {
                    reply.headers.emplace_back("Retry-After", retryAfter);
                }
                return reply;
            }
            return ServeBytes(r, kBody);
        };
    };
    // The file changes after the first answers; `etag` and `lastModified` give each version's
    // validators (empty: none sent).
    const auto changes = [](std::array<const char*, 2> etag, std::array<const char*, 2> modified) {
        // Requests 0 and 1 see version 0 (kBody), and request 2 onward sees version 1 (kNewer). A
        // download split over several requests can therefore receive pieces of both versions.
        return [=](const Request& r, int n, const std::string&) {
            const int version = n < 2 ? 0 : 1;
            Reply reply = ServeBytes(r, version == 0 ? kBody : kNewer);
            // Drops any Last-Modified already on the reply, so the only one sent is the case's
            // own.
            std::erase_if(reply.headers, [](const auto& h) { return h.first == "Last-Modified"; });
            // An empty string in the array means the header is left out; the dereference tests its
            // first character.
            if (*etag[version]) {
                reply.headers.emplace_back("ETag", etag[version]);
            }
            if (*modified[version]) {
                reply.headers.emplace_back("Last-Modified", modified[version]);
            }
            return reply;
        };
    };
    // Two different Last-Modified values, one per version, for the case that changes only that
    // validator.
    const char* monday = "Mon, 20 Oct 2025 07:28:00 GMT";
    const char* tuesday = "Tue, 21 Oct 2025 07:28:00 GMT";
    return {
        // Never a file of two versions: one of them whole, or Failed.
        {"a new strong ETag mid-run", changes({"\"a\"", "\"b\""}, {"", ""}), kNewer,
         HttpFailure::None, kBody},
        {"a new Last-Modified mid-run", changes({"", ""}, {monday, tuesday}), kNewer,
         HttpFailure::None, kBody},
        {"only a weak ETag, changed mid-run", changes({"W/\"a\"", "W/\"b\""}, {"", ""}), kNewer,
         HttpFailure::None, kBody},
        {"no validator, changed mid-run", changes({"", ""}, {"", ""}), kNewer, HttpFailure::None,
         kBody},
        {"503 with Retry-After", busyOnce(503, "1"), kBody, HttpFailure::None},
        {"503 without", busyOnce(503, nullptr), kBody, HttpFailure::None},
        {"429 with Retry-After", busyOnce(429, "1"), kBody, HttpFailure::None},
        {"429 without", busyOnce(429, nullptr), kBody, HttpFailure::None},
        {"Content-Length shorter than the body",
         [](const Request&, int, const std::string&) {
             // Declares 1000 bytes and closes the connection afterwards. The client must take the
             // first 1000 bytes as the whole file, hence the expected kBody.substr(0, 1000).
             return Reply{.body = kBody, .contentLength = 1000, .close = true};
         },
         kBody.substr(0, 1000), HttpFailure::None},
        {"Content-Length longer than the body",
         [](const Request&, int, const std::string&) {
             // Declares 5000 more bytes than are sent, then closes, so every answer ends short.
             // The download must fail, and the GET reports Network.
             return Reply{.body = kBody, .contentLength = kBody.size() + 5000, .close = true};
         },
         "", HttpFailure::Network},
        {"200 with the whole body to a range",
         [](const Request& r, int, const std::string&) { return ServeBytes(r, kBody, false); },
         kBody, HttpFailure::None},
        {"206 with a shorter piece",
         [](const Request& r, int, const std::string&) {
             // By the case name, the last argument caps the answered piece at 20000 bytes, so the
             // downloader must ask again for the rest.
             return ServeBytes(r, kBody, true, 20000);
         },
         kBody, HttpFailure::None},
        {"206 with another piece than asked",
         [](const Request& r, int, const std::string&) {
             // Any ranged request is rewritten to bytes 7-99, so the 206 carries a piece other
             // than the one requested; the file must still end as kBody.
             Request other = r;
             if (r.Header("range").starts_with("bytes=")) {
                 other.headers["range"] = "bytes=7-99";
             }
             return ServeBytes(other, kBody);
         },
         kBody, HttpFailure::None},
        // Two files by turns: whichever one every answer of a run agrees on, or Failed.
        {"the total size changes on every answer",
         [](const Request& r, int n, const std::string&) {
             // Even-numbered answers serve 300000 bytes and odd ones a 200000-byte prefix, so the
             // stated total flips from answer to answer.
             return ServeBytes(r, n % 2 == 0 ? kBody : kBody.substr(0, 200000));
         },
         kBody, HttpFailure::None, kBody.substr(0, 200000)},
        {"stalls in the headers",
         [](const Request&, int, const std::string&) {
             // A 60 s wait before the headers outlasts the first test's 2 s connect timeout and 3
             // s give-up, and the second test's 10 s total timeout. Both must end in failure:
             // Failed and TimedOut.
             return Reply{.body = kBody, .headerDelay = 60s};
         },
         "", HttpFailure::TimedOut},
        {"stalls mid-body once",
         [](const Request& r, int n, const std::string&) {
             Reply reply = ServeBytes(r, kBody);
             if (n == 0) {
                 // Only the first answer pauses for 60 s after 1000 bytes. The downloader must
                 // notice this within its 1 s speed window and fetch the rest on a retry; the GET
                 // is expected to end TimedOut.
                 reply.stallAfter = 1000;
                 reply.stallFor = 60s;
             }
             return reply;
         },
         kBody, HttpFailure::TimedOut},
        {"drips a few bytes a second",
         [](const Request&, int, const std::string&) {
             // At 5 bytes a second, 300000 bytes would take 60000 s, and the rate is far under the
             // GET's 512-byte speed floor per 1 s window.
             return Reply{.body = kBody, .dripBytesPerSecond = 5};
         },
         "", HttpFailure::TimedOut},
        {"resets mid-body once",
         [](const Request& r, int n, const std::string&) {
             Reply reply = ServeBytes(r, kBody);
             if (n == 0) {
                 // The first answer sends 5000 body bytes and then resets the connection.
                 reply.cutAfter = 5000;
                 reply.reset = true;
             }
             return reply;
         },
         kBody, HttpFailure::Network},
        {"resets every time",
         [](const Request& r, int, const std::string&) {
             Reply reply = ServeBytes(r, kBody);
             // With cutAfter 0 and a reset, every connection is reset before any body byte
             // arrives, so each of the 8 tries fails.
             reply.cutAfter = 0;
             reply.reset = true;
             return reply;
         },
         "", HttpFailure::Network},
        {"redirects in a loop",
         [](const Request&, int, const std::string&) {
             // Always redirects /f back to /f, so only a redirect limit or the retry budget can
             // end it.
             return Reply{.status = 302, .headers = {{"Location", "/f"}}};
         },
         "", HttpFailure::Network},
        {"redirects to another port",
         [](const Request&, int, const std::string& other) {
             // The Location is the honest server's absolute URL on another port, and following it
             // yields kBody.
             return Reply{.status = 302, .headers = {{"Location", other}}};
         },
         kBody, HttpFailure::None},
        {"an endless body",
         [](const Request&, int, const std::string&) { return Reply{.endless = true}; }, "",
         HttpFailure::TooLarge},
        {"megabytes of headers",
         [](const Request& r, int, const std::string&) {
             Reply reply = ServeBytes(r, kBody);
             // 3 << 20 is 3145728 bytes in a single header line.
             reply.headers.emplace_back("X-Padding", std::string(3 << 20, 'h'));
             return reply;
         },
         "", HttpFailure::Network},
        {"gzip that does not decode",
         [](const Request& r, int, const std::string&) {
             Reply reply = ServeBytes(r, kBody);
             // Labels raw pseudo-random bytes as gzip, so a client that decodes gets a decoding
             // error. The download still expects kBody, while the GET expects Network.
             reply.headers.emplace_back("Content-Encoding", "gzip");
             return reply;
         },
         kBody, HttpFailure::Network},
    };
}

// A Qt core application must exist before any downloader or client is made, because their signals
// and QTest::qWaitFor run on its event loop.
class HostileOriginTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureCoreApplication(); }
};

TEST_F(HostileOriginTest, DownloadsEndWholeOrFailedInStatedTime) {
    const test::TempFolder folder;
    // Kept for the whole loop; its URL is passed to every behaviour for the cross-port redirect.
    TestHttpServer honest([](const Request& r) { return ServeBytes(r, kBody); });
    for (const auto& behaviour : Behaviours()) {
        SCOPED_TRACE(behaviour.name);
        // Restarts at 0 for each behaviour, since each one gets its own server.
        std::atomic<int> count{0};
        TestHttpServer server(
            [&](const Request& r) { return behaviour.answer(r, count++, honest.Url("/file")); });
        DownloaderOptions options;
        // A 10 ms first retry delay capped at 50 ms and a 3 s give-up keep each behaviour inside
        // the 20 s bound checked below, while 8 tries let one-time faults recover.
        options.retry.delay = 10ms;
        options.retry.delayCap = 50ms;
        options.retry.giveUpAfter = 3s;
        options.retry.tries = 8;
        options.limits.speedWindow = 1s;
        options.limits.connectTimeout = 2s;
        // Holds the last state reported for the item. If none comes it stays empty, which fails
        // every check below.
        std::optional<DownloadState> final;
        {
            // Scoped so the downloader is destroyed before the folder is listed; the listing then
            // sees only what it leaves behind.
            MultiDownloader downloader(options);
            QObject::connect(&downloader, &MultiDownloader::stateChanged, &downloader,
                             [&](DownloadId, DownloadState state) { final = state; });
            bool completed = false;
            QObject::connect(&downloader, &MultiDownloader::processCompleted, &downloader,
                             [&] { completed = true; });
            // Four connections, Higher priority, and the same size-limit field as the other tests'
            // items, set to 1 << 20 (1048576 bytes).
            const DownloadId id = downloader.Add(
                {server.Url("/f"), folder / "00001.jpeg", 4, DownloadPriority::Higher, 1 << 20});
            const auto started = std::chrono::steady_clock::now();
            downloader.Start(id);
            // Waits up to 40 s for completion but requires less than 20 s, so a slow run fails the
            // check below rather than hanging the loop.
            ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, 40000));
            EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
        }
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            files.insert(entry.path().filename().string());
        }
        // Failed is required when no file is expected, or when two files are acceptable and the
        // run failed. In both cases the folder must be empty.
        if (behaviour.file.empty() ||
            (!behaviour.alsoFine.empty() && final == DownloadState::Failed)) {
            EXPECT_EQ(final, DownloadState::Failed);
            EXPECT_TRUE(files.empty());
        } else if (!behaviour.alsoFine.empty()) {
            EXPECT_EQ(final, DownloadState::Done);
            const std::string got = test::ReadFile(folder / "00001.jpeg");
            // A Done item must hold one version whole, never pieces of both.
            EXPECT_TRUE(got == behaviour.file || got == behaviour.alsoFine) << "a mixed file";
            // Removed so that the next behaviour starts from an empty folder, which its Failed
            // branch checks.
            fs::remove(folder / "00001.jpeg");
        } else {
            EXPECT_EQ(final, DownloadState::Done);
            EXPECT_EQ(files, std::set<std::string>{"00001.jpeg"});
            EXPECT_TRUE(test::ReadFile(folder / "00001.jpeg") == behaviour.file)
                << "the file differs from what the server stands by";
            // Removed for the same reason: the next behaviour's checks assume an empty folder.
            fs::remove(folder / "00001.jpeg");
        }
    }
}

TEST_F(HostileOriginTest, RequestsEndWithTheirBodyOrSayWhy) {
    TestHttpServer honest([](const Request& r) { return ServeBytes(r, kBody); });
    // A 512-byte speed floor over 1 s catches the drip and the stall, and the 10 s total timeout
    // bounds every GET inside the 12 s checked below.
    const HttpClient client(
        {.limits = {
             .connectTimeout = 2s, .speedFloor = 512, .speedWindow = 1s, .totalTimeout = 10s}});
    for (const auto& behaviour : Behaviours()) {
        SCOPED_TRACE(behaviour.name);
        std::atomic<int> count{0};
        TestHttpServer server(
            [&](const Request& r) { return behaviour.answer(r, count++, honest.Url("/file")); });
        const auto started = std::chrono::steady_clock::now();
        const HttpResponse response = client.Get(server.Url("/f"), {.maxBodySize = 1 << 20});
        EXPECT_LT(std::chrono::steady_clock::now() - started, 12s);
        // Three outcomes are possible. A successful answer may come only from behaviours whose
        // page is None, and it must carry kBody or the 1000-byte prefix of the short
        // Content-Length case.
        if (response.ok && response.Succeeded()) {
            EXPECT_EQ(behaviour.page, HttpFailure::None);
            EXPECT_TRUE(response.body == kBody || response.body == kBody.substr(0, 1000));
        } else if (response.ok) {
            // An HTTP answer that did not succeed may only be the 503 or 429 of the busy cases.
            EXPECT_TRUE(response.status == 503 || response.status == 429) << response.status;
        } else {
            // With no answer, the failure kind must match the behaviour's, and no partial body may
            // be handed back.
            EXPECT_EQ(response.failure, behaviour.page) << response.error;
            EXPECT_TRUE(response.body.empty());
        }
    }
}

}  // namespace
}  // namespace tovrin
