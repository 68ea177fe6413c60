// The update as it happens on a user's machine, with the real programs and nothing handed in: a
// portable folder holding the built Tovrin and a Pellmoor that trusts the tests' key,
// "是否检查新版本" on, a local update server offering a 2.80 signed with tools/sign-update.sh, and
// a user who answers every question with Yes (the answerer plugin, loaded by the programs through
// Qt's generic plugins). Tovrin's automatic check offers the update, Pellmoor ends Tovrin, installs
// and starts the new Tovrin.

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/process_control.h"
#include "support/test_files.h"
#include "support/test_http_server.h"
#include "support/update_archives.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// A new Tovrin that only leaves a mark when it starts.
const std::string kNewTovrin = "#!/bin/sh\necho 2.80 > \"$(dirname \"$0\")/started-2.80\"\n";

class UpdateEndToEndTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureCoreApplication(); }

    void SetUp() override {
        for (const fs::path& folder :
             {program_, server_, tmp_, home_ / "runtime", home_ / "user"}) {
            fs::create_directories(folder);
        }
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
        fs::copy_file(TOVRIN_EXE, program_ / "Tovrin");
        fs::copy_file(PELLMOOR_FOR_TESTS, program_ / "Pellmoor");
        std::ofstream(program_ / "setup.ini") << "[Setup]\n是否检查新版本=1\n";

        // Made as an archiver on Windows makes it: no Unix modes, so the programs stay runnable
        // only by keeping the modes of the files they replace.
        test::WriteZip(server_ / "tovrin-2.80.zip",
                       {{"Tovrin", kNewTovrin, test::kNoMode},
                        {"Pellmoor", test::ReadFile(PELLMOOR_FOR_TESTS), test::kNoMode}});
        QProcess sign;
        sign.start(
            QStringLiteral("bash"),
            {QStringLiteral(SIGN_TOOL), QStringLiteral("sign"), QStringLiteral(TEST_UPDATE_KEY),
             Q(server_ / "tovrin-2.80.zip"), QStringLiteral("2.80")});
        ASSERT_TRUE(sign.waitForFinished(60000));
        ASSERT_EQ(sign.exitCode(), 0) << sign.readAllStandardError().toStdString();
    }

    // What a program of the folder sees on this machine: its own home, runtime and temporary
    // folders, the local update server, an offscreen screen and the answerer.
    QProcessEnvironment Environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TOVRIN_HOME"));  // the portable folder's own files
        const std::vector<std::pair<const char*, QString>> values = {
            {"QT_QPA_PLATFORM", QStringLiteral("offscreen")},
            {"QT_PLUGIN_PATH", QStringLiteral(TOVRIN_TEST_PLUGINS)},
            {"QT_QPA_GENERIC_PLUGINS", QStringLiteral("tovrin_answerer")},
            {"TOVRIN_TEST_ANSWERS", Q(answers_)},
            {"TOVRIN_UPDATE_HOST", QStringLiteral("127.0.0.1")},
            {"TOVRIN_UPDATE_PORT", QString::number(updates_.Port())},
            {"XDG_RUNTIME_DIR", Q(home_ / "runtime")},
            {"HOME", Q(home_ / "user")},
            {"XDG_CONFIG_HOME", Q(home_ / "user" / ".config")},
            {"XDG_CACHE_HOME", Q(home_ / "user" / ".cache")},
            {"XDG_DATA_HOME", Q(home_ / "user" / ".local")},
            {"TMPDIR", Q(tmp_)}};
        for (const auto& [name, value] : values) {
            environment.insert(QString::fromLatin1(name), value);
        }
        return environment;
    }

    void Start(QProcess& process, const fs::path& program, const QStringList& arguments = {}) {
        process.setProcessEnvironment(Environment());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(Q(program), arguments);
        ASSERT_TRUE(process.waitForStarted(30000));
    }

    std::vector<std::string> Answered() const {
        std::vector<std::string> lines;
        std::ifstream in(answers_);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    test::Reply Serve(const test::Request& request) {
        const std::string name = request.path.substr(request.path.rfind('/') + 1);
        if (!request.path.starts_with("/tovrinupdate/") || !fs::exists(server_ / name) ||
            (withholdSignature_ && name.ends_with(".sig"))) {
            return {.status = 404, .body = "no"};
        }
        test::Reply reply = test::ServeBytes(request, test::ReadFile(server_ / name));
        reply.dripBytesPerSecond = name.ends_with(".zip") ? drip_ : 0;
        return reply;
    }

    test::TempFolder home_;
    const fs::path program_ = home_ / "program";
    const fs::path server_ = home_ / "server";
    const fs::path tmp_ = home_ / "tmp";
    const fs::path answers_ = home_ / "answers.txt";
    bool withholdSignature_ = false;
    std::size_t drip_ = 0;
    test::TestHttpServer updates_{[this](const test::Request& r) { return Serve(r); }};
};

TEST_F(UpdateEndToEndTest,
       TheAcceptedUpdateReplacesTheRunningTovrinStartsTheNewOneAndIsNotRepeated) {
    QProcess running;
    Start(running, program_ / "Tovrin");

    // Pellmoor ends the running Tovrin, installs, starts the new one and cleans up.
    ASSERT_TRUE(running.waitForFinished(120000)) << "the old Tovrin was not ended";
    EXPECT_EQ(running.exitStatus(), QProcess::CrashExit) << "ended by a signal";
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(program_ / "started-2.80"); }, 120000))
        << "the new Tovrin was not started";
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::is_empty(tmp_); }, 60000))
        << "the download folder stays";
    EXPECT_EQ(Answered(),
              std::vector<std::string>{"发现新版本。当前版本V2.79，最新版本V2.80，是否要升级？"});
    EXPECT_EQ(test::ReadFile(program_ / "Tovrin"), kNewTovrin);
    EXPECT_EQ(test::ReadFile(program_ / "Pellmoor"), test::ReadFile(PELLMOOR_FOR_TESTS));
    for (const char* name : {"Tovrin", "Pellmoor"}) {
        EXPECT_EQ(fs::status(program_ / name).permissions(), fs::status(TOVRIN_EXE).permissions())
            << name << " keeps the mode of the file it replaced";
    }
    EXPECT_EQ(test::ReadFile(program_ / "Pellmoor.version"), "2.80\n");
    for (const auto& entry : fs::directory_iterator(program_)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }

    // The hand-off values stay in setup.ini: Pellmoor started with them again changes nothing,
    // says why, and brings Tovrin back.
    fs::remove(program_ / "started-2.80");
    const auto installed = test::Snapshot(program_);
    fs::remove(answers_);
    QProcess again;
    Start(again, program_ / "Pellmoor", {QStringLiteral("-x"), QStringLiteral("-update")});
    ASSERT_TRUE(again.waitForFinished(120000));
    EXPECT_EQ(again.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(program_ / "started-2.80"); }, 60000));
    ASSERT_EQ(Answered().size(), 1u);
    EXPECT_NE(Answered()[0].find("升级包的版本 2.80 不比已安装的版本 2.80 新"), std::string::npos)
        << Answered()[0];
    auto after = test::Snapshot(program_);
    after.erase("started-2.80");
    EXPECT_EQ(after, installed);
    EXPECT_TRUE(fs::is_empty(tmp_));
}

// The archive arrives, its signature does not, and Pellmoor is ended halfway: the unsigned bytes
// never reached the program folder, so nothing there changed but the values Tovrin handed over.
TEST_F(UpdateEndToEndTest, PellmoorEndedHalfwayLeavesTheProgramFolderAsItWas) {
    withholdSignature_ = true;
    drip_ = 20000;  // the archive takes minutes
    QProcess running;
    Start(running, program_ / "Tovrin");
    ASSERT_TRUE(running.waitForFinished(120000)) << "Pellmoor did not start";
    // The folder as Tovrin left it (with its settings and download folder), Pellmoor at work.
    auto before = test::Snapshot(program_);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& request : updates_.Requests()) {
                if (request.path.ends_with(".zip")) {
                    return true;
                }
            }
            return false;
        },
        60000));
    const auto updaters = FindProcessesOf(program_ / "Pellmoor");
    ASSERT_EQ(updaters.size(), 1u);
    ASSERT_TRUE(EndProcesses(updaters, std::chrono::seconds(5)));

    auto after = test::Snapshot(program_);
    before.erase("setup.ini");
    after.erase("setup.ini");
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace tovrin
