// A long list of addresses against a WeChat stand-in that answers reads coming too fast with its
// verification page: the reads are spaced, and a verification page pauses the line, the article
// going back to its front, for a cool-down that doubles while it persists.

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "session/kept_waiting_list.h"
#include "session/session.h"
#include "support/recording_desktop.h"
#include "support/test_files.h"
#include "support/wechat_fixture_server.h"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using test::RecordingDesktop;
using test::TempFolder;
using test::WeChatFixtureServer;

class PacedReadingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureCoreApplication(); }

    std::unique_ptr<Session> MakeSession(std::chrono::milliseconds pace,
                                         std::chrono::milliseconds coolDown) {
        Endpoints endpoints;
        endpoints.wechatHttp = endpoints.wechatHttps = endpoints.voice = endpoints.tencentVideo =
            server_.Origin();
        return std::make_unique<Session>(desktop_, Session::Options{.programFolder = home_.Path(),
                                                                    .endpoints = endpoints,
                                                                    .articlePace = pace,
                                                                    .coolDown = coolDown});
    }

    std::vector<std::string> Pages(int count) {
        std::vector<std::string> addresses;
        for (int i = 0; i < count; ++i) {
            const std::string name = "article" + std::to_string(i);
            addresses.push_back(server_.AddPage(
                name, "<head><meta property=\"og:title\" content=\"" + name + "\"></head><p>x"));
        }
        return addresses;
    }

    // Gives the addresses and waits until the line is idle; the articles saved, in their order.
    std::vector<std::string> SaveAll(Session& session, const std::vector<std::string>& addresses) {
        std::vector<std::string> saved;
        QObject::connect(&session.Outcome(), &ArticleOutcome::ended, &session.Outcome(),
                         [&](bool ok) {
                             if (ok) {
                                 saved.push_back(session.Command().State().articleUrl);
                             }
                         });
        for (const std::string& address : addresses) {
            session.Waiting().Give(address);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return session.Waiting().Idle(); }, 60000));
        return saved;
    }

    TempFolder home_;
    RecordingDesktop desktop_;
    WeChatFixtureServer server_;
};

TEST_F(PacedReadingTest, ReadsComeNoFasterThanThePaceAndAVerificationPagePausesTheLine) {
    struct Case {
        const char* name;
        std::chrono::milliseconds pace;
        std::chrono::milliseconds serverGap;  // reads closer than this get the verification page
        std::chrono::milliseconds coolDown;
        bool verificationExpected;
    };
    const Case cases[] = {
        // Two thirds of the pace is the least gap: the server never objects.
        {"paced", 300ms, 190ms, 10min, false},
        // Unpaced, the second read comes at once; each retry within the server's gap fails
        // again, until the doubled pause outlasts it.
        {"unpaced", 0ms, 600ms, 100ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.AnswerFastReadsWithVerification(c.serverGap);
        const int readsBefore = server_.PageReads();
        const int verificationsBefore = server_.VerificationPages();
        auto session = MakeSession(c.pace, c.coolDown);
        std::vector<std::chrono::milliseconds> coolDowns;
        QObject::connect(&session->Waiting(), &WaitingArticles::verificationMet,
                         &session->Waiting(), [&] {
                             const auto wait = session->Waiting().CurrentWait();
                             ASSERT_TRUE(wait && wait->verification);
                             EXPECT_EQ(session->Waiting().Addresses().front(),
                                       session->Command().State().articleUrl)
                                 << "the article goes back to the front";
                             coolDowns.push_back(wait->left);
                         });
        const std::vector<std::string> addresses = Pages(3);
        EXPECT_EQ(SaveAll(*session, addresses), addresses) << "every one, in the order given";

        const int verifications = server_.VerificationPages() - verificationsBefore;
        EXPECT_EQ(server_.PageReads() - readsBefore, 3 + verifications) << "each page read once";
        EXPECT_EQ(static_cast<int>(coolDowns.size()), verifications);
        if (!c.verificationExpected) {
            EXPECT_EQ(verifications, 0);
            continue;
        }
        ASSERT_GE(coolDowns.size(), 2u);
        for (std::size_t i = 1; i < coolDowns.size(); ++i) {
            // Each pause twice the one before, until a read gets through (then it starts over).
            EXPECT_TRUE(coolDowns[i] > coolDowns[i - 1] * 3 / 2 ||
                        coolDowns[i] <= c.coolDown * 6 / 5)
                << i << ": " << coolDowns[i].count() << " ms after " << coolDowns[i - 1].count();
        }
        EXPECT_FALSE(desktop_.statusLines.empty());
        EXPECT_TRUE(desktop_.messages.empty()) << "no message box waits for an absent user";
    }
}

TEST_F(PacedReadingTest, RetryNowEndsACoolDownAndAStoppedLineKeepsItsAddresses) {
    auto session = MakeSession(0ms, 10min);
    const std::vector<std::string> addresses = Pages(2);
    server_.BlockNextReads(2);
    int met = 0;
    QObject::connect(&session->Waiting(), &WaitingArticles::verificationMet, &session->Waiting(),
                     [&] {
                         ++met;
                         EXPECT_EQ(session->Waiting().Unsaved(), addresses);
                         session->Waiting().RetryNow();  // the user has completed verification
                     });
    EXPECT_EQ(SaveAll(*session, addresses), addresses);
    EXPECT_EQ(met, 2);
}

// What the window keeps of its line: the article at work and those waiting, in a file that a
// shutdown does not empty, read back and given again in the same order.
TEST_F(PacedReadingTest, TheKeptListHoldsWhatIsNotSavedAcrossAShutdown) {
    const std::vector<std::string> addresses = Pages(3);
    const auto file = home_ / kWaitingListFile;
    {
        auto session = MakeSession(10min, 10min);  // the second waits for its read
        KeptWaitingList kept(session->Waiting(), session->Cancellation(), file, desktop_);
        EXPECT_TRUE(kept.LeftOver().empty());
        QSignalSpy ended(&session->Outcome(), &ArticleOutcome::ended);
        for (const std::string& address : addresses) {
            session->Waiting().Give(address);
        }
        // A block given at once is written once, after this turn of the event loop.
        EXPECT_FALSE(std::filesystem::exists(file));
        const auto fileHolds = [&](const std::string& text) {
            return QTest::qWaitFor([&] { return test::ReadFile(file) == text; }, 5000);
        };
        EXPECT_TRUE(fileHolds(addresses[0] + "\n" + addresses[1] + "\n" + addresses[2] + "\n"));
        ASSERT_TRUE(ended.wait(20000));
        EXPECT_TRUE(fileHolds(addresses[1] + "\n" + addresses[2] + "\n"));
        session->Shutdown();
    }
    EXPECT_EQ(test::ReadFile(file), addresses[1] + "\n" + addresses[2] + "\n");

    // A write a kill cut off left its temporary copy: the next start removes it.
    const auto cutOff = home_ / (TemporaryPrefix(file) + "abcdef");
    std::ofstream(cutOff) << addresses[2] << "\n";
    auto session = MakeSession(0ms, 10min);
    KeptWaitingList kept(session->Waiting(), session->Cancellation(), file, desktop_);
    EXPECT_FALSE(std::filesystem::exists(cutOff));
    EXPECT_EQ(kept.LeftOver(), (std::vector<std::string>{addresses[1], addresses[2]}));
    QSignalSpy ended(&session->Outcome(), &ArticleOutcome::ended);
    kept.Resume();
    EXPECT_TRUE(kept.LeftOver().empty());
    while (ended.count() < 2) {
        ASSERT_TRUE(ended.wait(20000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->Waiting().Idle(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::ReadFile(file).empty(); }, 5000));
    EXPECT_EQ(session->History().rowCount(), 3);
}

// Unpaced, the next article starts as soon as the one before has ended; the one before must not
// take the next one's place out of the kept list on its way out (a kill then lost it).
TEST_F(PacedReadingTest, AnArticleLeavesTheListOnlyOnceAllItsFilesAreSaved) {
    const std::string picture = WeChatFixtureServer::Fixture("images/tiny.jpg");
    std::string body = "<p>x";
    for (int i = 0; i < 4; ++i) {
        const std::string path = "/s/pic/" + std::to_string(i);
        server_.SetAnswer(path, picture);
        body += "<img data-src=\"" + server_.Origin() + path + "?wx_fmt=jpeg\">";
    }
    std::vector<std::string> addresses;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "pictures" + std::to_string(i);
        addresses.push_back(server_.AddPage(
            name, "<head><meta property=\"og:title\" content=\"" + name + "\"></head>" + body));
    }
    auto session = MakeSession(0ms, 10min);
    WaitingArticles& waiting = session->Waiting();
    std::set<std::string> listed;  // given, and seen in the list since
    int left = 0;
    QObject::connect(&waiting, &WaitingArticles::changed, &waiting, [&] {
        const auto unsaved = waiting.Unsaved();
        for (const std::string& address : addresses) {
            if (std::find(unsaved.begin(), unsaved.end(), address) != unsaved.end()) {
                listed.insert(address);
            } else if (listed.erase(address) > 0) {
                ++left;
                EXPECT_TRUE(session->History().SavedWhole(address))
                    << address << " left the list before its files were all saved";
            }
        }
    });
    EXPECT_EQ(SaveAll(*session, addresses), addresses);
    EXPECT_EQ(left, 6);
    for (const std::string& address : addresses) {
        EXPECT_TRUE(session->History().SavedWhole(address)) << address;
    }
}

TEST(AddressLines, SkipsBlankAndCommentLines) {
    EXPECT_EQ(AddressLines("# list\n\n  https://a/1  \r\nhttps://a/2\n\t\n#https://a/3\nx"),
              (std::vector<std::string>{"https://a/1", "https://a/2", "x"}));
}

}  // namespace
}  // namespace tovrin
