/*
 * Tests MultiDownloader end to end against a local TestHttpServer, whose handler decides each
 * reply, usually from a request counter. They check that the file is byte-exact, which requests
 * were sent, which states were reported and what is left in the folder. A Recorder keeps the
 * stateChanged, dataReceived and processCompleted signals in order. Tests wait on its completion
 * count through QTest::qWaitFor, which runs the event loop those signals need. Looping tests
 * remove each finished file so that ExpectOnlyFiles can prove no part file, ranges record or stray
 * output remains. The resume tests write or inspect the part file and its ranges record beside the
 * target and read the record with ParsePartJournal.
 */
#include "download/multi_downloader.h"

#include <zlib.h>
#include <QCoreApplication>
#include <QTest>
#include <algorithm>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "download/part_file.h"
#include "download/part_journal.h"
#include "support/test_files.h"
#include "support/test_http_server.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::Reply;
using test::Request;
using test::ServeBytes;
using test::TestHttpServer;

// A seeded mt19937 gives the same bytes for a seed on every run, and each byte keeps the low 8
// bits of one draw. Different seeds give different files of equal size, which the version-change
// cases rely on.
std::string RandomBytes(std::size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// Everything the downloader reported, in order.
struct Recorder {
    // One struct serves all three signals; only the field that matches kind is meaningful, and the
    // others are value-initialised.
    struct Event {
        enum Kind { State, Progress, Completed } kind;
        DownloadId id;
        DownloadState state;
        DownloadProgress progress;
    };

    // The downloader is the context object, so each connection is dropped when the downloader is
    // destroyed.
    explicit Recorder(MultiDownloader& downloader) {
        QObject::connect(&downloader, &MultiDownloader::stateChanged, &downloader,
                         [this](DownloadId id, DownloadState s) {
                             events.push_back({Event::State, id, s, {}});
                         });
        QObject::connect(&downloader, &MultiDownloader::dataReceived, &downloader,
                         [this](DownloadId id, const DownloadProgress& p) {
                             events.push_back({Event::Progress, id, {}, p});
                         });
        QObject::connect(&downloader, &MultiDownloader::processCompleted, &downloader,
                         [this](DownloadId id) {
                             events.push_back({Event::Completed, id, {}, {}});
                         });
    }

    // Counts processCompleted events for this id only; restart tests wait for this to reach 2.
    int Completions(DownloadId id) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
            return e.kind == Event::Completed && e.id == id;
        }));
    }

    // The state reported just before the item's n-th completion.
    DownloadState FinalState(DownloadId id, int completion = 1) const {
        // Starts at Ready, so an item that completes with no state change reports Ready.
        DownloadState last = DownloadState::Ready;
        int seen = 0;
        for (const auto& e : events) {
            if (e.id != id) {
                continue;
            }
            if (e.kind == Event::State) {
                last = e.state;
            } else if (e.kind == Event::Completed && ++seen == completion) {
                return last;
            }
        }
        // Reached when the item completed fewer times than asked. It records a test failure but
        // still returns the last state seen.
        ADD_FAILURE() << "item " << id << " did not complete " << completion << " time(s)";
        return last;
    }

    std::vector<Event> events;
};

class MultiDownloaderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureCoreApplication(); }

    // A 10 ms retry delay capped at 50 ms, a 1 s speed window and progress every 50 ms keep each
    // case well under the 20 s wait.
    static DownloaderOptions FastOptions() {
        DownloaderOptions options;
        options.retry.delay = std::chrono::milliseconds(10);
        options.retry.delayCap = std::chrono::milliseconds(50);
        options.limits.speedWindow = std::chrono::seconds(1);
        options.progressInterval = std::chrono::milliseconds(50);
        return options;
    }

    // Targets a file in this test's folder, and no size limit is passed.
    DownloadId Add(MultiDownloader& downloader, const std::string& url, const std::string& name,
                   unsigned connections = 5, DownloadPriority priority = DownloadPriority::Normal) {
        return downloader.Add({url, dir_ / name, connections, priority});
    }

    // Runs the Qt event loop until done returns true or ms milliseconds pass; the downloader's
    // signals arrive only while it runs.
    static bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
        return QTest::qWaitFor(done, ms);
    }

    // No partial file is left, and nothing but `names` is in the folder.
    void ExpectOnlyFiles(std::set<std::string> names) const {
        // Lists only the top level of the folder, by file name.
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_.Path())) {
            found.insert(entry.path().filename().string());
        }
        EXPECT_EQ(found, names);
    }

    // gtest builds a new fixture for each test, so each test gets a fresh folder.
    test::TempFolder dir_;
};

TEST_F(MultiDownloaderTest, FetchesFilesIntactWithAndWithoutRanges) {
    struct Case {
        std::size_t size;
        unsigned connections;
        bool ranges;
    };
    // Sizes 0 and 1 probe the edges and 3000000 the split. Cases with ranges false have the server
    // ignore Range, so the downloader must cope with whole-file answers.
    const Case cases[] = {{0, 5, true},       {1, 5, true},       {5000, 5, true},
                          {200000, 5, true},  {3000000, 5, true}, {3000000, 1, true},
                          {200000, 10, true}, {0, 5, false},      {200000, 5, false},
                          {3000000, 1, false}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.connections
                                        << " connections, ranges " << c.ranges);
        // The seed is the case index, so each case serves different bytes.
        const std::string body = RandomBytes(c.size, static_cast<unsigned>(index));
        TestHttpServer server([&](const Request& r) { return ServeBytes(r, body, c.ranges); });
        // A new server and downloader for each case keep requests and events from leaking into the
        // next case.
        MultiDownloader downloader(FastOptions());
        Recorder recorder(downloader);
        const std::string name = "file" + std::to_string(index++) + ".jpg";
        const DownloadId id = Add(downloader, server.Url("/f"), name, c.connections);
        downloader.Start(id);
        ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }));
        EXPECT_EQ(recorder.FinalState(id), DownloadState::Done);
        EXPECT_EQ(ReadFile(dir_ / name), body);
        EXPECT_FALSE(downloader.IsBusy(id));
        // The last progress report must state the full size, which is 0 for the empty file.
        const auto last =
            std::find_if(recorder.events.rbegin(), recorder.events.rend(),
                         [](const auto& e) { return e.kind == Recorder::Event::Progress; });
        ASSERT_NE(last, recorder.events.rend());
        EXPECT_EQ(last->progress.received, c.size);
        // Only ranged 3 MB downloads with more than one connection must spread over at least 3
        // server connections.
        if (c.ranges && c.size >= 3000000 && c.connections > 1) {
            std::set<int> connections;
            for (const auto& r : server.Requests()) {
                connections.insert(r.connection);
            }
            EXPECT_GE(connections.size(), 3u) << "a large file uses several connections";
        }
        // Removed so that the final check finds the folder empty.
        fs::remove(dir_ / name);
    }
    ExpectOnlyFiles({});
}

TEST_F(MultiDownloaderTest, ResumesABrokenResponseFromItsLastByte) {
    const std::string body = RandomBytes(1000000);
    std::atomic<int> served{0};
    TestHttpServer server([&](const Request& r) {
        Reply reply = ServeBytes(r, body);
        if (served++ == 0) {
            // Only the first answer breaks, after 300000 of its 1000000 bytes.
            reply.cutAfter = 300000;
        }
        return reply;
    });
    MultiDownloader downloader(FastOptions());
    Recorder recorder(downloader);
    const DownloadId id = Add(downloader, server.Url("/big.mp4"), "big.mp4", 1);
    downloader.Start(id);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }));
    EXPECT_EQ(recorder.FinalState(id), DownloadState::Done);
    EXPECT_EQ(ReadFile(dir_ / "big.mp4"), body);
    const auto requests = server.Requests();
    // Exactly two requests. The first asks for everything from 0 with an open range, and the
    // second for the 700000 missing bytes, 300000 to 999999 inclusive.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("range"), "bytes=0-");
    EXPECT_EQ(requests[1].Header("range"), "bytes=300000-999999");
}

TEST_F(MultiDownloaderTest, RecoversFromServerTroubleAndGivesUpOnPermanentErrors) {
    const std::string body = RandomBytes(150000);
    struct Case {
        const char* name;
        std::function<Reply(const Request&, int)> answer;  // int: how many came before
        DownloadState expected;
        std::size_t requests;  // at most
    };
    const Case cases[] = {
        {"503 then 200",
         [&](const Request& r, int n) {
             Reply reply = ServeBytes(r, body);
             if (n == 0) {
                 reply = Reply{.status = 503, .body = "busy"};
             }
             return reply;
         },
         DownloadState::Done, 2},
        {"redirect",
         [&](const Request& r, int) {
             // Only the original path redirects; /moved serves the file.
             if (r.path == "/item") {
                 return Reply{.status = 302, .headers = {{"Location", "/moved"}}};
             }
             return ServeBytes(r, body);
         },
         DownloadState::Done, 4},
        {"404 fails without retrying",
         [&](const Request&, int) { return Reply{.status = 404, .body = "gone"}; },
         DownloadState::Failed, 1},
        {"stall",
         [&](const Request& r, int n) {
             // Ranges are off here. The first answer stalls for 30 s after 1000 bytes, which the 1
             // s speed window must notice so that a retry finishes within 3 requests.
             Reply reply = ServeBytes(r, body, false);
             if (n == 0) {
                 reply.stallAfter = 1000;
                 reply.stallFor = std::chrono::seconds(30);
             }
             return reply;
         },
         DownloadState::Done, 3},
        {"body longer than its Content-Length",
         [&](const Request& r, int) {
             // Content-Length states the true size, and extra bytes follow before the close. The
             // file must be exactly body, fetched in one request.
             Reply reply = ServeBytes(r, body, false);
             reply.contentLength = body.size();
             reply.body += "trailing garbage";
             reply.close = true;
             return reply;
         },
         DownloadState::Done, 1},
        {"body shorter than its Content-Length, once",
         [&](const Request& r, int n) {
             Reply reply = ServeBytes(r, body, false);
             if (n == 0) {
                 // The first answer closes 5000 bytes into its 150000.
                 reply.cutAfter = 5000;
             }
             return reply;
         },
         DownloadState::Done, 2},
        {"chunked, no length, cut once",
         [&](const Request&, int n) {
             // Chunked with no length, so the only sign of the cut is the missing final zero-size
             // chunk.
             Reply reply{.body = body, .chunked = true};
             if (n == 0) {
                 reply.cutAfter = 20000;
             }
             return reply;
         },
         DownloadState::Done, 2},
        {"always cut",
         [&](const Request& r, int) {
             Reply reply = ServeBytes(r, body, false);
             // Every answer breaks after 100 bytes; with tries = 4 the item must fail after at
             // most 4 requests.
             reply.cutAfter = 100;
             return reply;
         },
         DownloadState::Failed, 4},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> count{0};
        TestHttpServer server([&](const Request& r) { return c.answer(r, count++); });
        DownloaderOptions options = FastOptions();
        // Bounds the retries; the 4-request limit of the always-cut case relies on it.
        options.retry.tries = 4;
        MultiDownloader downloader(options);
        Recorder recorder(downloader);
        const std::string name = "item" + std::to_string(index++) + ".png";
        const DownloadId id = Add(downloader, server.Url("/item"), name, 1);
        downloader.Start(id);
        ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }));
        EXPECT_EQ(recorder.FinalState(id), c.expected);
        EXPECT_LE(server.Requests().size(), c.requests);
        if (c.expected == DownloadState::Done) {
            EXPECT_EQ(ReadFile(dir_ / name), body);
            fs::remove(dir_ / name);
        } else {
            EXPECT_FALSE(fs::exists(dir_ / name)) << "no truncated file under the final name";
        }
    }
}

// Servers that answer honestly but not as asked: every file still ends whole or failed, never
// with zeros where bytes are missing.
TEST_F(MultiDownloaderTest, ShortPiecesAndChangingFilesEndWholeOrFailed) {
    // The two versions differ in size too (3000000 and 2500000 bytes), so a change of version also
    // changes the total.
    const std::string body = RandomBytes(3000000, 3);
    const std::string other = RandomBytes(2500000, 4);
    struct Case {
        const char* name;
        std::function<Reply(const Request&, int)> answer;
        unsigned connections;
        std::string expected;  // empty: Failed
    };
    const Case cases[] = {
        {"every answer capped at 256 KiB, as capped CDNs do",
         [&](const Request& r, int) { return ServeBytes(r, body, true, 256 * 1024); }, 4, body},
        {"the same over one connection",
         [&](const Request& r, int) { return ServeBytes(r, body, true, 256 * 1024); }, 1, body},
        {"the file changes after the first answers",
         [&](const Request& r, int n) { return ServeBytes(r, n < 3 ? body : other); }, 4, other},
        {"the file changes on every answer",
         [&](const Request& r, int n) { return ServeBytes(r, n % 2 == 0 ? body : other); }, 4, ""},
        {"a range answered with another piece",
         [&](const Request& r, int) {
             Reply reply = ServeBytes(r, body);
             // Every 206 except one for bytes=0-0 is replaced by bytes 0-99, a piece that was not
             // asked for; the file must still end as body.
             if (reply.status == 206 && r.Header("range") != "bytes=0-0") {
                 Request wrong = r;
                 wrong.headers["range"] = "bytes=0-99";
                 reply = ServeBytes(wrong, body);
             }
             return reply;
         },
         4, body},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> count{0};
        TestHttpServer server([&](const Request& r) { return c.answer(r, count++); });
        DownloaderOptions options = FastOptions();
        // Six tries leave room for the repeated short pieces and version changes before the item
        // gives up.
        options.retry.tries = 6;
        MultiDownloader downloader(options);
        Recorder recorder(downloader);
        const std::string name = "short" + std::to_string(index++) + ".jpg";
        const DownloadId id = Add(downloader, server.Url("/f"), name, c.connections);
        downloader.Start(id);
        ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }));
        if (c.expected.empty()) {
            EXPECT_EQ(recorder.FinalState(id), DownloadState::Failed);
            // A failed item leaves nothing under its final name.
            EXPECT_FALSE(fs::exists(dir_ / name));
        } else {
            EXPECT_EQ(recorder.FinalState(id), DownloadState::Done);
            EXPECT_TRUE(ReadFile(dir_ / name) == c.expected) << "the file differs";
            fs::remove(dir_ / name);
        }
    }
    ExpectOnlyFiles({});
}

TEST_F(MultiDownloaderTest, GivesUpOnCrawlingServersAndTooLargeFilesInStatedTime) {
    struct Case {
        const char* name;
        Reply reply;
        std::uint64_t maxSize;
    };
    const Case cases[] = {
        {"drips two bytes a second",
         Reply{.body = std::string(100000, 'd'), .dripBytesPerSecond = 2}, 0},
        {"stalls in the headers", Reply{.body = "x", .headerDelay = std::chrono::seconds(30)}, 0},
        {"endless body", Reply{.body = "", .endless = true}, 1 << 20},
        {"states a size above the limit", Reply{.body = std::string(300000, 'b')}, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every request gets a copy of the case's reply, whatever its path or range.
        TestHttpServer server([&](const Request&) { return c.reply; });
        DownloaderOptions options = FastOptions();
        // The 3 s give-up and 1 s connect timeout keep each case under the 15 s bound below, and
        // the 30 s wait leaves headroom.
        options.retry.giveUpAfter = std::chrono::seconds(3);
        options.limits.connectTimeout = std::chrono::seconds(1);
        MultiDownloader downloader(options);
        Recorder recorder(downloader);
        const DownloadId id = downloader.Add(
            {server.Url("/f"), dir_ / "f.jpg", 2, DownloadPriority::Normal, c.maxSize});
        const auto started = std::chrono::steady_clock::now();
        downloader.Start(id);
        ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }, 30000));
        EXPECT_EQ(recorder.FinalState(id), DownloadState::Failed);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        EXPECT_FALSE(fs::exists(dir_ / "f.jpg"));
    }
    ExpectOnlyFiles({});
}

TEST_F(MultiDownloaderTest, AFailedItemStartedAgainGetsEveryTryAgain) {
    const std::string body = RandomBytes(5000);
    std::atomic<int> count{0};
    TestHttpServer server([&](const Request& r) {
        // The first three requests get 503. With tries = 2, the first Start spends requests 0 and
        // 1 and fails. The second Start gets 503 on request 2 and the file on request 3.
        return count++ < 3 ? Reply{.status = 503, .body = "busy"} : ServeBytes(r, body);
    });
    DownloaderOptions options = FastOptions();
    options.retry.tries = 2;
    MultiDownloader downloader(options);
    Recorder recorder(downloader);
    const DownloadId id = Add(downloader, server.Url("/f"), "again.png", 1);
    downloader.Start(id);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }));
    EXPECT_EQ(recorder.FinalState(id), DownloadState::Failed);
    downloader.Start(id);  // one more failure, then the file: within a fresh two tries
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 2; }));
    EXPECT_EQ(recorder.FinalState(id, 2), DownloadState::Done);
    EXPECT_EQ(ReadFile(dir_ / "again.png"), body);
}

TEST_F(MultiDownloaderTest, ABusyServerIsAskedAgainWhenItSays) {
    const std::string body = RandomBytes(5000);
    std::vector<std::chrono::steady_clock::time_point> asked;
    std::mutex mutex;
    TestHttpServer server([&](const Request& r) {
        // asked is read by the test thread afterwards, so every access goes through the mutex.
        std::lock_guard lock(mutex);
        asked.push_back(std::chrono::steady_clock::now());
        if (asked.size() == 1) {
            // Retry-After of 2 s, much longer than FastOptions' retry delay of at most 50 ms.
            return Reply{.status = 503, .headers = {{"Retry-After", "2"}}, .body = "busy"};
        }
        return ServeBytes(r, body);
    });
    MultiDownloader downloader(FastOptions());
    Recorder recorder(downloader);
    const DownloadId id = Add(downloader, server.Url("/f"), "busy.png", 1);
    downloader.Start(id);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }));
    EXPECT_EQ(recorder.FinalState(id), DownloadState::Done);
    // Locked before reading, since the server side writes under the same mutex.
    std::lock_guard lock(mutex);
    ASSERT_EQ(asked.size(), 2u);
    // 1900 ms allows 100 ms of timer slack under the 2 s the server asked for.
    EXPECT_GE(asked[1] - asked[0], std::chrono::milliseconds(1900));
}

TEST_F(MultiDownloaderTest, OnlyHttpAndHttpsAreFetchedAlsoThroughRedirects) {
    const fs::path secret = dir_ / "secret.txt";
    std::ofstream(secret) << "local file";
    TestHttpServer server([&](const Request&) {
        return Reply{.status = 302, .headers = {{"Location", "file://" + secret.string()}}};
    });
    {
        MultiDownloader downloader(FastOptions());
        Recorder recorder(downloader);
        const DownloadId direct = Add(downloader, "file://" + secret.string(), "direct.jpg", 1);
        const DownloadId redirected = Add(downloader, server.Url("/r"), "redirected.jpg", 1);
        downloader.Start(direct);
        downloader.Start(redirected);
        ASSERT_TRUE(WaitFor([&] {
            return recorder.Completions(direct) == 1 && recorder.Completions(redirected) == 1;
        }));
        EXPECT_EQ(recorder.FinalState(direct), DownloadState::Failed);
        EXPECT_EQ(recorder.FinalState(redirected), DownloadState::Failed);
        // The direct item never reaches the server, and the redirected one fails after its single
        // request.
        EXPECT_EQ(server.Requests().size(), 1u) << "failed at once, no retries";
    }
    // secret.txt alone remains: nothing was copied into direct.jpg or redirected.jpg, and no part
    // files are left.
    ExpectOnlyFiles({"secret.txt"});
}

TEST_F(MultiDownloaderTest, ServerIgnoringRangesNeverCorruptsTheFile) {
    // Ranges answered with the whole file, one time in two.
    const std::string body = RandomBytes(2000000);
    std::atomic<int> count{0};
    // count++ % 2 == 0 passes true to even-numbered requests, so odd-numbered ranged requests get
    // the whole file back.
    TestHttpServer server([&](const Request& r) { return ServeBytes(r, body, count++ % 2 == 0); });
    MultiDownloader downloader(FastOptions());
    Recorder recorder(downloader);
    // Five connections make several ranged requests likely, so whole-file answers to ranges really
    // occur.
    const DownloadId id = Add(downloader, server.Url("/mixed"), "mixed.jpg", 5);
    downloader.Start(id);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }));
    EXPECT_EQ(recorder.FinalState(id), DownloadState::Done);
    EXPECT_EQ(ReadFile(dir_ / "mixed.jpg"), body);
}

TEST_F(MultiDownloaderTest, StoppedItemKeepsItsBytesAndResumes) {
    const std::string body = RandomBytes(1000000);
    // At 400000 bytes a second, 1000000 bytes take about 2.5 s, which leaves time to stop
    // part-way.
    TestHttpServer server([&](const Request& r) { return ServeBytes(r, body); },
                          {.bytesPerSecond = 400000});
    MultiDownloader downloader(FastOptions());
    Recorder recorder(downloader);
    const DownloadId id = Add(downloader, server.Url("/v.mp4"), "v.mp4", 2);
    downloader.Start(id);
    std::uint64_t before = 0;
    // Keeps this item's latest progress until at least 200000 bytes have arrived.
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& e : recorder.events) {
            if (e.kind == Recorder::Event::Progress && e.id == id) {
                before = e.progress.received;
            }
        }
        return before >= 200000;
    }));
    downloader.Stop(id);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }));
    EXPECT_EQ(recorder.FinalState(id), DownloadState::Stopped);
    // A stopped item has no file under its final name.
    EXPECT_FALSE(fs::exists(dir_ / "v.mp4"));
    // Requests from this index on belong to the restart.
    const std::size_t requestsBefore = server.Requests().size();

    downloader.Start(id);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 2; }));
    EXPECT_EQ(recorder.FinalState(id, 2), DownloadState::Done);
    EXPECT_EQ(ReadFile(dir_ / "v.mp4"), body);
    const auto requests = server.Requests();
    for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
        // rfind with position 0 tests for a prefix. No restart request may ask from byte 0, so the
        // bytes already received were kept.
        EXPECT_NE(requests[i].Header("range").rfind("bytes=0-", 0), 0u)
            << "the restart fetched the start of the file again";
    }
    // Only the final file remains; the part file and its record are gone after Done.
    ExpectOnlyFiles({"v.mp4"});
}

// A file with an ETag whose server honours If-Range, as CDNs do: a range of another version is
// answered with the whole file.
Reply ServeVersion(const Request& r, const std::string& body, const std::string& etag) {
    // Drops the Range when the request's If-Range names another version, so the whole current file
    // is served; a matching or absent If-Range leaves the Range as asked. The ETag is added to
    // every reply.
    Request asked = r;
    if (!r.Header("if-range").empty() && r.Header("if-range") != etag) {
        asked.headers.erase("range");
    }
    Reply reply = ServeBytes(asked, body);
    reply.headers.emplace_back("ETag", etag);
    return reply;
}

// The first byte each request asked for (0 without a range).
std::vector<std::uint64_t> RangeStarts(const std::vector<Request>& requests) {
    // substr(6) skips "bytes=", and stoull stops at the '-', so "bytes=300000-999999" gives
    // 300000.
    std::vector<std::uint64_t> starts;
    for (const auto& r : requests) {
        const std::string range = r.Header("range");
        starts.push_back(range.empty() ? 0 : std::stoull(range.substr(6)));
    }
    return starts;
}

TEST_F(MultiDownloaderTest, TheEndOfTheProgramKeepsRunningItemsBytesForTheNextRun) {
    const std::string body = RandomBytes(1000000, 5);
    std::atomic<std::size_t> served{0};
    TestHttpServer server(
        [&](const Request& r) {
            Reply reply = ServeVersion(r, body, "\"v1\"");
            // Sums the body bytes sent, so the second run's total can be compared with what it
            // still needed.
            served += reply.body.size();
            return reply;
        },
        {.bytesPerSecond = 400000});
    {
        MultiDownloader downloader(FastOptions());
        Recorder recorder(downloader);
        const DownloadId id = Add(downloader, server.Url("/v.mp4"), "v.mp4", 2);
        downloader.Start(id);
        ASSERT_TRUE(WaitFor([&] {
            return std::any_of(recorder.events.begin(), recorder.events.end(), [&](const auto& e) {
                return e.kind == Recorder::Event::Progress && e.progress.received >= 300000;
            });
        }));
    }  // the program ends mid-download
    // The downloader was destroyed mid-download, and only the part file and its ranges record
    // remain.
    ExpectOnlyFiles({"v.mp4.tovrin-part", "v.mp4.tovrin-ranges"});
    const auto journal = ParsePartJournal(ReadFile(dir_ / "v.mp4.tovrin-ranges"));
    ASSERT_TRUE(journal);
    // The record keeps the server's ETag exactly as it was sent, quotes included.
    EXPECT_EQ(journal->validator, "\"v1\"");
    std::uint64_t kept = 0;
    for (const auto& [range, crc] : journal->received) {
        // Adds up the sizes of the ranges the record lists as received.
        kept += range.Size();
    }
    EXPECT_GT(kept, 0u);
    const std::size_t requestsBefore = server.Requests().size();
    // Reset so that only the second run's bytes are counted.
    served = 0;

    MultiDownloader downloader(FastOptions());
    Recorder recorder(downloader);
    const DownloadId id = Add(downloader, server.Url("/v.mp4"), "v.mp4", 2);
    downloader.Start(id);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }));
    EXPECT_EQ(recorder.FinalState(id), DownloadState::Done);
    EXPECT_EQ(ReadFile(dir_ / "v.mp4"), body);
    // The second run may fetch at most the bytes the record did not cover; if 300000 were kept, at
    // most 700000.
    EXPECT_LE(served, body.size() - kept) << "bytes the part file held were fetched again";
    const auto requests = server.Requests();
    for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
        // Every request of the second run must carry If-Range with the recorded ETag.
        EXPECT_EQ(requests[i].Header("if-range"), "\"v1\"");
    }
    ExpectOnlyFiles({"v.mp4"});
}

// zlib's crc32 from a start value of 0 over the whole buffer, with its size cast to uInt for the
// call.
std::uint32_t Crc32(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A part file and its record as a killed run leaves them, read by the next run: the bytes are
// used only when the record agrees with the address, the server's version and the part file's
// bytes themselves.
TEST_F(MultiDownloaderTest, PartFilesOfAnEarlierRunResumeOnlyWhenTheyHoldThisFile) {
    const std::string body = RandomBytes(1000000, 6);
    const std::string changed = RandomBytes(1000000, 8);  // the file after a change
    // The record claims that the first 400000 bytes of body are held.
    constexpr std::uint64_t kHeld = 400000;
    struct Case {
        const char* name;
        std::string url;        // the address the record names ("" for this one)
        std::string validator;  // the version the record names
        std::string served;     // what the server has now
        std::string held;       // the part file's bytes
        std::string extra;      // appended to the record
        bool resumes;
        std::string etag = "\"v1\"";  // the version the server has now
        bool honoursIfRange = true;
    };
    // Bytes that do not match body. If a case that must not resume used them anyway, the finished
    // file would differ.
    const std::string garbage(kHeld, 'x');
    // The first 200000 bytes are zeros and the true bytes 200000 to 399999 follow, so the CRC
    // recorded for 0 to 399999 does not match.
    const std::string holes = std::string(kHeld / 2, '\0') + body.substr(kHeld / 2, kHeld / 2);
    const Case cases[] = {
        {"the same version", "", "\"v1\"", body, body.substr(0, kHeld), "", true},
        {"a record cut off by a kill", "", "\"v1\"", body, body.substr(0, kHeld), "0 4", true},
        {"a record without a validator", "", "", body, body.substr(0, kHeld), "", false},
        {"the server has another version", "", "\"v0\"", body, garbage, "", false},
        {"another address", "http://127.0.0.1:1/other", "\"v1\"", body, garbage, "", false},
        {"the part file is shorter than its record", "", "\"v1\"", body, garbage.substr(0, 10), "",
         false},
        {"a record listing holes", "", "\"v1\"", body, holes, "", false},
        {"a garbled record", "", "\"v1\"", body, garbage, "0 x\n", false},
        {"another version from a server that ignores If-Range", "", "\"v1\"", changed,
         body.substr(0, kHeld), "", false, "\"v2\"", false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server([&](const Request& r) {
            // Stripping If-Range makes ServeVersion serve the asked range of the current version,
            // whatever the request named.
            if (!c.honoursIfRange) {
                Request asked = r;
                asked.headers.erase("if-range");
                return ServeVersion(asked, c.served, c.etag);
            }
            return ServeVersion(r, c.served, c.etag);
        });
        const std::string name = "r" + std::to_string(index++) + ".jpg";
        const std::string url = server.Url("/" + name);
        // The part file's bytes are written first, then the record that describes them.
        std::ofstream(dir_ / (name + ".tovrin-part"), std::ios::binary) << c.held;
        // What the record claims: the first bytes of the file, checksummed.
        const std::string header = *PartJournalHeader(c.url.empty() ? url : c.url, body.size(),
                                                      c.validator, "run of an earlier program");
        // The header, then one line for the range 0 to kHeld carrying the CRC of body's first
        // kHeld bytes, then the case's extra text.
        std::ofstream(dir_ / (name + ".tovrin-ranges"), std::ios::binary)
            << header << PartJournalLine({{{0, kHeld}, Crc32(body.substr(0, kHeld))}}) << c.extra;

        MultiDownloader downloader(FastOptions());
        Recorder recorder(downloader);
        const DownloadId id = Add(downloader, url, name, 3);
        downloader.Start(id);
        ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }));
        EXPECT_EQ(recorder.FinalState(id), DownloadState::Done);
        EXPECT_TRUE(ReadFile(dir_ / name) == c.served) << "the file differs";
        const auto starts = RangeStarts(server.Requests());
        // Resuming means no request starts below kHeld, while a fresh start asks from 0.
        EXPECT_EQ(*std::min_element(starts.begin(), starts.end()) >= kHeld, c.resumes);
        fs::remove(dir_ / name);
    }
    ExpectOnlyFiles({});
}

// A part file another process is filling (a second Tovrin saving the same article) is theirs:
// this item fails, saying why, and nothing of their bytes or their record is touched.
TEST_F(MultiDownloaderTest, APartFileAnotherProcessHoldsIsLeftToIt) {
    const std::string body = RandomBytes(200000, 9);
    TestHttpServer server([&](const Request& r) { return ServeBytes(r, body); });
    const std::string theirs(100000, 't');
    std::ofstream(dir_ / "p.jpg.tovrin-part", std::ios::binary) << theirs;
    std::ofstream(dir_ / "p.jpg.tovrin-ranges", std::ios::binary) << "their record";
    // Held open here on behalf of the other process; Yes means it now holds the part file.
    PartFile other(dir_ / "p.jpg", "run of the other process");
    ASSERT_EQ(other.Open(), PartFile::Opened::Yes);

    MultiDownloader downloader(FastOptions());
    Recorder recorder(downloader);
    const DownloadId id = Add(downloader, server.Url("/p.jpg"), "p.jpg", 3);
    downloader.Start(id);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 1; }));
    EXPECT_EQ(recorder.FinalState(id), DownloadState::Failed);
    // Why gives the item's reason text, checked against this fixed message.
    EXPECT_EQ(downloader.Why(id), "另一个程序正在下载这个文件");
    // No request goes out while the other holder has the file.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(ReadFile(dir_ / "p.jpg.tovrin-part"), theirs);
    EXPECT_EQ(ReadFile(dir_ / "p.jpg.tovrin-ranges"), "their record");

    // Once they have let go, the file is this item's.
    other.Close();
    // Started again after the other side closed, so the same item may now take the file.
    downloader.Start(id);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(id) == 2; }));
    EXPECT_EQ(recorder.FinalState(id, 2), DownloadState::Done);
    EXPECT_EQ(ReadFile(dir_ / "p.jpg"), body);
}

// Serves small bodies slowly and notes the order and overlap of the requests.
struct SlotWatcher {
    // Guards every field below, since requests on several connections are served at once.
    std::mutex mutex;
    // Paths being served at this moment; each item has its own path, so this counts items, not
    // connections.
    std::set<std::string> active;
    // The largest number of paths served at once.
    std::size_t most = 0;
    // Paths in the order their requests arrived.
    std::vector<std::string> order;

    // Notes the arrival, holds each request for 150 ms so that overlapping items are seen
    // together, then answers with a 10-byte body.
    Reply Serve(const Request& r) {
        {
            std::lock_guard lock(mutex);
            order.push_back(r.path);
            active.insert(r.path);
            most = std::max(most, active.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::lock_guard lock(mutex);
        active.erase(r.path);
        return ServeBytes(r, "small body");
    }
};

TEST_F(MultiDownloaderTest, RunsFiveItemsAtOnce) {
    SlotWatcher watcher;
    TestHttpServer server([&](const Request& r) { return watcher.Serve(r); });
    MultiDownloader downloader(FastOptions());
    Recorder recorder(downloader);
    std::vector<DownloadId> ids;
    // Eight items are started one after another, more than the five that may run at once.
    for (int i = 0; i < 8; ++i) {
        ids.push_back(
            Add(downloader, server.Url("/" + std::to_string(i)), std::to_string(i) + ".jpg", 1));
        downloader.Start(ids.back());
    }
    // Right after the starts, items are still running.
    EXPECT_TRUE(downloader.IsBusy());
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(ids.begin(), ids.end(),
                           [&](DownloadId id) { return recorder.Completions(id) == 1; });
    }));
    EXPECT_FALSE(downloader.IsBusy());
    // Of the eight items, exactly five must have been served at the same time.
    EXPECT_EQ(watcher.most, 5u);
    EXPECT_LE(server.Connections(), 5) << "connections are reused from one file to the next";

    // Every item: a final state, then its completion, then nothing more.
    for (const DownloadId id : ids) {
        std::vector<Recorder::Event::Kind> kinds;
        for (const auto& e : recorder.events) {
            if (e.id == id) {
                kinds.push_back(e.kind);
            }
        }
        // Each item reports at least a state and then a completion.
        ASSERT_GE(kinds.size(), 2u);
        EXPECT_EQ(kinds.back(), Recorder::Event::Completed);
        EXPECT_EQ(kinds[kinds.size() - 2], Recorder::Event::State);
        EXPECT_EQ(recorder.FinalState(id), DownloadState::Done);
    }
}

TEST_F(MultiDownloaderTest, WaitingItemsStartHigherPriorityFirstThenInOrderAdded) {
    SlotWatcher watcher;
    TestHttpServer server([&](const Request& r) { return watcher.Serve(r); });
    DownloaderOptions options = FastOptions();
    options.maxActiveItems = 1;  // one slot, so each start is seen on its own
    MultiDownloader downloader(options);
    Recorder recorder(downloader);
    const DownloadId first = Add(downloader, server.Url("/first"), "first.jpg", 1);
    downloader.Start(first);
    // Waits until /first is being served, so the four others are all queued when the single slot
    // frees.
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
    std::vector<DownloadId> waiting;
    for (const auto& [path, priority] : std::vector<std::pair<std::string, DownloadPriority>>{
             {"/low", DownloadPriority::Lower},
             {"/high1", DownloadPriority::Higher},
             {"/normal", DownloadPriority::Normal},
             {"/high2", DownloadPriority::Higher}}) {
        waiting.push_back(Add(downloader, server.Url(path), path.substr(1) + ".mp4", 1, priority));
        downloader.Start(waiting.back());
    }
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(waiting.front()) == 1; }));
    // Higher comes before Normal before Lower, and among equals the one added first starts first.
    EXPECT_EQ(watcher.order,
              (std::vector<std::string>{"/first", "/high1", "/high2", "/normal", "/low"}));
}

// Every request counts with the servers: the first request of a file asks for all of it, so a
// small file (most pictures) costs that one request, an empty one too; a larger one is shared
// out to the other connections as soon as the first answer tells its size.
TEST_F(MultiDownloaderTest, ASmallFileCostsOneRequestAndALargeOneIsSplitOnceItsSizeIsKnown) {
    const DownloaderOptions options = FastOptions();
    // Twice the smallest share, a file that must be fetched in one request.
    const std::string small = RandomBytes(2 * options.minShare);
    const std::string big = RandomBytes(1000000);
    const std::string empty;
    TestHttpServer server(
        [&](const Request& r) {
            return ServeBytes(r, r.path == "/small" ? small : r.path == "/big" ? big : empty);
        },
        {.bytesPerSecond = 1000000});
    MultiDownloader downloader(options);
    Recorder recorder(downloader);
    const DownloadId ids[] = {Add(downloader, server.Url("/small"), "small.jpg", 4),
                              Add(downloader, server.Url("/big"), "big.jpg", 4),
                              Add(downloader, server.Url("/empty"), "empty.jpg", 4)};
    for (const DownloadId id : ids) {
        downloader.Start(id);
    }
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(std::begin(ids), std::end(ids),
                           [&](DownloadId id) { return recorder.Completions(id) == 1; });
    }));
    EXPECT_EQ(ReadFile(dir_ / "small.jpg"), small);
    EXPECT_EQ(ReadFile(dir_ / "big.jpg"), big);
    EXPECT_EQ(fs::file_size(dir_ / "empty.jpg"), 0u);
    std::map<std::string, std::vector<std::string>> ranges;
    for (const auto& r : server.Requests()) {
        ranges[r.path].push_back(r.Header("range"));
    }
    const std::string first = "bytes=0-";
    // One open-ended request each for the small and the empty file.
    EXPECT_EQ(ranges["/small"], std::vector<std::string>{first});
    EXPECT_EQ(ranges["/empty"], std::vector<std::string>{first});
    ASSERT_FALSE(ranges["/big"].empty());
    EXPECT_EQ(ranges["/big"].front(), first);
    // The first request keeps a head one smallest share longer than each of the other three.
    const std::uint64_t share = (big.size() - options.minShare) / 4;
    std::set<std::string> shares;
    for (std::uint64_t begin = big.size() - 3 * share; begin < big.size(); begin += share) {
        shares.insert("bytes=" + std::to_string(begin) + "-" + std::to_string(begin + share - 1));
    }
    // All requests after the first, taken as a set, must be exactly those three ranges.
    EXPECT_EQ(std::set<std::string>(ranges["/big"].begin() + 1, ranges["/big"].end()), shares);
}

TEST_F(MultiDownloaderTest, TwoItemsForOneFileNeverWriteAtOnce) {
    const std::string slow = RandomBytes(600000, 1);
    TestHttpServer server(
        [&](const Request& r) { return ServeBytes(r, r.path == "/slow" ? slow : "fast"); },
        {.bytesPerSecond = 1000000});
    MultiDownloader downloader(FastOptions());
    Recorder recorder(downloader);
    const DownloadId first = Add(downloader, server.Url("/slow"), "same.jpg", 1);
    // Both items target the same final file, with different contents.
    const DownloadId second = Add(downloader, server.Url("/fast"), "same.jpg", 1);
    downloader.Start(first);
    downloader.Start(second);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(second) == 1; }));
    // When the second item completes, the first has completed already, so they ran one after the
    // other; the file holds the second's body.
    EXPECT_EQ(recorder.Completions(first), 1) << "the second waited for the first";
    EXPECT_EQ(ReadFile(dir_ / "same.jpg"), "fast");
    ExpectOnlyFiles({"same.jpg"});
}

TEST_F(MultiDownloaderTest, DataThatCannotBeStoredEndsInWarningsAndWaitingItemsStop) {
    const std::string slow(300000, 's');
    TestHttpServer server(
        [&](const Request& r) { return ServeBytes(r, r.path == "/slow" ? slow : "image"); },
        {.bytesPerSecond = 300000});
    DownloaderOptions options = FastOptions();
    // A single slot, so the item added later must wait behind the slow one.
    options.maxActiveItems = 1;
    MultiDownloader downloader(options);
    Recorder recorder(downloader);
    // The parent folder "gone" does not exist in the fresh folder, so nothing can be stored and
    // the item ends in Warnings.
    const DownloadId unstorable = downloader.Add({server.Url("/a"), dir_ / "gone" / "a.jpg", 5});
    downloader.Start(unstorable);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(unstorable) == 1; }));
    EXPECT_EQ(recorder.FinalState(unstorable), DownloadState::Warnings);

    const DownloadId busy = Add(downloader, server.Url("/slow"), "slow.jpg", 1);
    const DownloadId waiting = Add(downloader, server.Url("/b"), "b.jpg", 5);
    // busy takes the only slot, so waiting is still queued when it is stopped. It ends Stopped,
    // and /b is never requested.
    downloader.Start(busy);
    downloader.Start(waiting);
    downloader.Stop(waiting);
    ASSERT_TRUE(WaitFor([&] { return recorder.Completions(waiting) == 1; }));
    EXPECT_EQ(recorder.FinalState(waiting), DownloadState::Stopped);
    for (const auto& request : server.Requests()) {
        EXPECT_NE(request.path, "/b");
    }
}

TEST_F(MultiDownloaderTest, RemovedItemsLeaveNothingBehind) {
    const std::string body = RandomBytes(500000);
    // At 200000 bytes a second, the 500000-byte file takes about 2.5 s, so Clear comes while the
    // item is still downloading.
    TestHttpServer server([&](const Request& r) { return ServeBytes(r, body); },
                          {.bytesPerSecond = 200000});
    MultiDownloader downloader(FastOptions());
    const DownloadId id = Add(downloader, server.Url("/x"), "x.jpg", 2);
    downloader.Start(id);
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() >= 1; }));
    // Removes every item, including the running one.
    downloader.Clear();
    EXPECT_EQ(downloader.Count(), 0u);
    EXPECT_FALSE(downloader.IsBusy());
    // The cleared item's part file and record must be deleted within 5 s.
    EXPECT_TRUE(WaitFor([&] { return fs::is_empty(dir_.Path()); }, 5000));
}

}  // namespace
}  // namespace tovrin
