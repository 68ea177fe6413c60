// The update check against a local update server: what it says for each answer, and what it
// leaves for Pellmoor when the user accepts.

#include "update/update_check.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>

#include "common/hand_off_keys.h"
#include "common/string_cipher.h"
#include "support/recording_desktop.h"
#include "support/test_files.h"
#include "support/test_http_server.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// Runs UpdateCheck against a local TestHttpServer and records, instead of doing, everything it
// would show, start or end. Each test sets status_, descriptor_, desktop_.answers and packaged_
// before calling Check.
class UpdateCheckTest : public ::testing::Test {
  protected:
    // QSignalSpy::wait spins a Qt event loop, which needs a core application instance to exist for
    // the whole suite.
    static void SetUpTestSuite() { test::EnsureCoreApplication(); }

    // A new check is built for each call and points at the local server's port. The running
    // version is fixed at 2.79, so every descriptor version compares against it. startProgram
    // records the program and its arguments instead of launching anything, and endProgram only
    // counts.
    std::unique_ptr<UpdateCheck> Make() {
        Endpoints endpoints;
        endpoints.updateHost = "127.0.0.1";
        endpoints.updatePort = server_.Port();
        return std::make_unique<UpdateCheck>(
            desktop_, setup_,
            UpdateCheck::Options{
                .programFolder = home_.Path(),
                .endpoints = endpoints,
                .version = 2.79,
                .packaged = packaged_,
                .startProgram =
                    [this](const fs::path& program, const std::vector<std::string>& arguments) {
                        started_.push_back(program);
                        arguments_ = arguments;
                        return true;
                    },
                .endProgram = [this] { ++ended_; }});
    }

    // Runs one check to its end.
    void Check(bool manual) {
        auto check = Make();
        // The spy is attached before Run, so a finished signal sent while Run is still executing
        // is not missed.
        QSignalSpy finished(check.get(), &UpdateCheck::finished);
        check->Run(manual);
        // An ASSERT in a void helper leaves only this helper, so callers go on to check whatever
        // the check recorded.
        ASSERT_TRUE(finished.wait(30000));
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& message : desktop_.messages) {
            texts.push_back(message.text);
        }
        return texts;
    }

    test::TempFolder home_;
    IniFile setup_{home_ / "setup.ini"};
    test::RecordingDesktop desktop_;
    int status_ = 200;
    std::string descriptor_;
    // Only the descriptor path is answered; any other path gets 404. status_ and descriptor_ are
    // read at request time, so each case changes the answer without restarting the server.
    test::TestHttpServer server_{[this](const test::Request& request) -> test::Reply {
        if (request.path != "/tovrinupdate/update.x") {
            return {.status = 404, .body = "no"};
        }
        return {.status = status_, .body = descriptor_};
    }};
    std::vector<fs::path> started_;
    std::vector<std::string> arguments_;
    int ended_ = 0;
    // Make reads this flag, so it must be set before Check.
    bool packaged_ = false;
};

// Each case sets the answer, the scripted user replies and whether the check is manual, then
// compares the message prefixes and how often the program was ended. Up-to-date and failure
// messages appear only for manual checks.
TEST_F(UpdateCheckTest, SaysWhatEachAnswerMeansAndOnlyTheManualCheckSpeaksUnasked) {
    const std::string upToDate = "当前是最新版本，无需升级！";
    struct Case {
        std::string name;
        int status;
        std::string descriptor;
        bool manual;
        std::deque<Answer> answers;
        std::vector<std::string> says;  // message texts, or their beginnings
        int ends;
    };
    // Versions compare as decimals: "2.100" is 2.1, older than 2.79, while "2.8" and "2.80" are
    // newer.
    std::vector<Case> cases = {
        {"same version, manual", 200, R"({"Ver":"2.79"})", true, {}, {upToDate}, 0},
        {"same version, automatic", 200, R"({"Ver":"2.79"})", false, {}, {}, 0},
        {"2.100 is older", 200, R"({"Ver":"2.100"})", true, {}, {upToDate}, 0},
        {"2.8 is newer, declined",
         200,
         R"({"Ver":"2.8","ZipFile":"t.zip","MustUpdate":"0"})",
         false,
         {Answer::No},
         {"发现新版本。当前版本V2.79，最新版本V2.8，是否要升级？"},
         0},
        {"mandatory, declined: the program ends",
         200,
         R"({"Ver":"2.80","ZipFile":"t.zip","MustUpdate":"1"})",
         true,
         {Answer::No},
         {"发现新版本。当前版本V2.79，最新版本V2.80，是否要升级？"},
         1},
        {"not JSON, manual", 200, "<html>maintenance</html>", true, {}, {}, 0},
        {"no number, manual",
         200,
         R"({"Ver":"new"})",
         true,
         {},
         {"升级信息中的版本号无效：new"},
         0},
        {"no number, automatic", 200, R"({"Ver":""})", false, {}, {}, 0},
        {"server error, manual", 500, "", true, {}, {"检查新版本失败："}, 0},
        {"server error, automatic", 500, "", false, {}, {}, 0},
        {"a name that is no archive, automatic",
         200,
         R"({"Ver":"2.80","ZipFile":"Tovrin"})",
         false,
         {},
         {},
         0},
    };
    // Pellmoor downloads under the descriptor's name: nothing but a plain archive name passes,
    // and the user hears why before any question.
    for (const std::string& zipFile :
         std::vector<std::string>{"Tovrin", "setup.ini", "History.ini", "Pellmoor", "../x.zip", "",
                                  ".zip", "a b.zip", "x.zip/", std::string(97, 'a') + ".zip"}) {
        // A manual, mandatory check with no scripted answer must show only the invalid-name
        // message and end nothing. One of the names is 101 characters long.
        cases.push_back({"archive name " + zipFile,
                         200,
                         R"({"Ver":"2.80","MustUpdate":"1","ZipFile":")" + zipFile + R"("})",
                         true,
                         {},
                         {"升级信息中的升级包名称“" + zipFile + "”无效"},
                         0});
    }
    // The fixture is shared, so each pass resets what the previous case left. started_ is never
    // reset, so its staying empty also shows that no earlier case started anything.
    for (const auto& [name, status, descriptor, manual, answers, says, ends] : cases) {
        SCOPED_TRACE(name);
        status_ = status;
        descriptor_ = descriptor;
        desktop_.messages.clear();
        desktop_.answers = answers;
        ended_ = 0;
        Check(manual);
        const auto messages = Messages();
        // The count is checked first so the indexed loop never reads past messages; rfind(x, 0) ==
        // 0 is a prefix test.
        ASSERT_EQ(messages.size(), says.size());
        for (std::size_t i = 0; i < says.size(); ++i) {
            EXPECT_EQ(messages[i].rfind(says[i], 0), 0u) << messages[i];
        }
        EXPECT_EQ(ended_, ends);
        EXPECT_TRUE(started_.empty());
        // setup.ini exists only once an accepted update writes the hand-off.
        EXPECT_FALSE(fs::exists(setup_.Path())) << "nothing written unless accepted";
    }
}

// A Yes answer with the updater file present writes the hand-off section and starts the updater
// with "-x -update".
TEST_F(UpdateCheckTest, AnAcceptedUpdateLeavesTheHandOffAndStartsPellmoor) {
    descriptor_ = R"({"Ver":"2.80","ZipFile":"tovrin-2.80.zip","MustUpdate":"1"})";
    desktop_.answers = {Answer::Yes};
    std::ofstream(home_ / handoff::kUpdaterFile) << "updater";
    Check(false);

    EXPECT_EQ(desktop_.messages.size(), 1u) << "only the question";
    EXPECT_EQ(started_, std::vector<fs::path>{home_ / handoff::kUpdaterFile});
    EXPECT_EQ(arguments_, (std::vector<std::string>{"-x", "-update"}));
    EXPECT_EQ(ended_, 0) << "Pellmoor ends the program, not the check";

    const auto sections = setup_.ReadAll();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].name, "setup");
    const auto& entries = sections[0].entries;
    std::vector<std::string> keys;
    for (const auto& [key, value] : entries) {
        keys.push_back(key);
    }
    // Keys are checked in order and as spelled, including the mixed-case Zipfile.
    EXPECT_EQ(keys, (std::vector<std::string>{"url", "cap", "Zipfile", "appname", "ver"}));
    // Every value except appname must be uppercase hex from EncipherText with the pass phrase and
    // a 128-bit key. value_or("") turns a failed decipher into empty text, which then fails the
    // comparison.
    const auto deciphered = [&](std::size_t i) {
        const std::string& text = entries[i].second;
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
        std::string plain = DecipherText(text, CipherPassPhrase, KeySize::Bits128).value_or("");
        plain.erase(plain.find_last_not_of('\0') + 1);  // the cipher pads with zero bytes
        return plain;
    };
    // The url is rebuilt from the endpoints: the host, the server's port and the /tovrinupdate/
    // path.
    EXPECT_EQ(deciphered(0),
              "http://127.0.0.1:" + std::to_string(server_.Port()) + "/tovrinupdate/");
    EXPECT_EQ(deciphered(1), "Tovrin");
    EXPECT_EQ(deciphered(2), "tovrin-2.80.zip");
    EXPECT_EQ(entries[3].second, "update_tests") << "the running program's own file name";
    EXPECT_EQ(deciphered(4), "2.80");
}

TEST_F(UpdateCheckTest, AnInstalledProgramOnlyAnnouncesTheNewVersion) {
    // Set before Check because Make reads it.
    packaged_ = true;
    descriptor_ = R"({"Ver":"2.80","ZipFile":"tovrin-2.80.zip","MustUpdate":"1"})";
    std::ofstream(home_ / handoff::kUpdaterFile) << "updater";
    Check(false);
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "发现新版本V2.80（当前版本V2.79），请用系统的软件包管理器升级。"});
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(ended_, 0) << "not even a mandatory update ends it";
    EXPECT_FALSE(fs::exists(setup_.Path()));
}

TEST_F(UpdateCheckTest, WithoutPellmoorTheUserIsToldAndTheProgramGoesOn) {
    // No updater file is created here. The first message is the question, and the second reports
    // the missing file.
    descriptor_ = R"({"Ver":"2.80","ZipFile":"tovrin-2.80.zip","MustUpdate":"1"})";
    desktop_.answers = {Answer::Yes};
    Check(true);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1], "没找到升级文件，无法升级！请下载完整软件包。");
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(ended_, 0);
}

}  // namespace
}  // namespace tovrin
