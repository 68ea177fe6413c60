// Pellmoor's window against a local update server: its look, its caption and bar while the
// archive arrives, and how each ending brings the main program back.

#include "updater/updater_window.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "common/string_cipher.h"
#include "support/gui_application.h"
#include "support/test_files.h"
#include "support/test_http_server.h"
#include "support/update_archives.h"
#include "updater/download_size.h"
#include "updater/update_hand_off.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary home holding a program folder with old copies of both programs,
// a download folder and a signed archive served over local HTTP. Members are destroyed in reverse
// order of declaration, so server_ goes before the fields its Serve callback reads.
class UpdaterWindowTest : public ::testing::Test {
  protected:
    // Runs once before any test of the suite, so an application object exists before any window is
    // made.
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    void SetUp() override {
        fs::create_directories(program_);
        fs::create_directories(downloads_);
        for (const char* name : {"Tovrin", "Pellmoor"}) {
            std::ofstream(program_ / name) << "old " << name;
            // The old files are made runnable because the install copies an old file's modes onto
            // the staged file that replaces it, so the new main program can start too.
            fs::permissions(program_ / name, fs::perms(0755));
        }
        // The archive holds only the new main program, so the install replaces that one file and
        // leaves the updater's old copy where it is.
        test::WriteZip(home_ / "tovrin-2.80.zip", {{"Tovrin", newProgram_}});
        test::SignUpdate(key_, home_ / "tovrin-2.80.zip", "2.80");
        // Holding the archive and its signature in memory lets a test clear either one, and the
        // server then answers 404 for it.
        archive_ = test::ReadFile(home_ / "tovrin-2.80.zip");
        signature_ = test::ReadFile(home_ / "tovrin-2.80.zip.sig");
    }

    std::unique_ptr<UpdaterWindow> Make(std::string zipFile = "tovrin-2.80.zip") {
        // The callbacks record every message and every program start instead of showing or
        // launching anything, and a zero start delay lets the work begin at once. The zipFile
        // parameter lets a case hand the window a name its check must refuse.
        return std::make_unique<UpdaterWindow>(UpdaterWindow::Options{
            .programDir = program_,
            .mainProgram = "Tovrin",
            .downloadParent = downloads_,
            .handOff = {.title = "Tovrin在线升级 ",
                        .zipFile = std::move(zipFile),
                        .url = server_.Url("/tovrinupdate/"),
                        .version = "2.80"},
            .install = {.publicKeyHex = key_.publicHex},
            .startDelay = std::chrono::milliseconds(0),
            .message = [this](const QString& text) { messages_.push_back(text.toStdString()); },
            .startProgram =
                [this](const fs::path& program) {
                    // Reporting success means a test sees only the window's own outcome, never a
                    // failed launch.
                    started_.push_back(program);
                    return true;
                }});
    }

    // A hostile server too: the archive and its signature under whatever name is asked for.
    test::Reply Serve(const test::Request& request) {
        // A name ending in .sig gets the signature and every other name gets the archive, so only
        // the window's own check keeps a bad name from being downloaded.
        if (request.path.ends_with(".sig")) {
            return signature_.empty() ? test::Reply{.status = 404, .body = "no"}
                                      : test::ServeBytes(request, signature_);
        }
        if (!archive_.empty()) {
            test::Reply reply = test::ServeBytes(request, archive_);
            // Only the archive reply carries the drip rate; the signature reply never does.
            reply.dripBytesPerSecond = drip_;
            return reply;
        }
        return {.status = 404, .body = "no"};
    }

    // Bytes that do not compress, so the archive takes a while to arrive.
    static std::string Noise(std::size_t size) {
        // A fixed seed gives the same bytes on every run, and each byte keeps only the low eight
        // bits of the generator's output.
        std::mt19937 random(7);
        std::string bytes(size, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        return bytes;
    }

    test::TempFolder home_;
    // About 300000 incompressible bytes make an archive of at least that size. At 20000 bytes a
    // second on one connection it takes roughly 15 seconds, inside the 30-second waits.
    const std::string newProgram_ = Noise(300000);
    fs::path program_ = home_ / "program";
    fs::path downloads_ = home_ / "tmp";
    test::UpdateKey key_ = test::MakeUpdateKey();
    std::string archive_;
    std::string signature_;
    std::size_t drip_ = 0;
    test::TestHttpServer server_{[this](const test::Request& r) { return Serve(r); }};
    std::vector<std::string> messages_;
    std::vector<fs::path> started_;
};

TEST_F(UpdaterWindowTest, ShowsTheArrivingArchiveThenInstallsRestartsAndCleansUp) {
    drip_ = 20000;  // per connection: slow enough to be seen arriving
    auto window = Make();
    EXPECT_EQ(window->size(), QSize(527, 80));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    // The first caption is the hand-off title followed by a status text, shown before any byte has
    // arrived.
    EXPECT_EQ(window->windowTitle().toStdString(), "Tovrin在线升级  正在连接服务器...");
    EXPECT_EQ(window->Percent(), 0);

    // The spy and the caption hook are attached before the event loop runs, so no signal sent
    // during the wait is missed.
    QSignalSpy finished(window.get(), &UpdaterWindow::finished);
    std::vector<int> percents;
    std::vector<std::string> captions;
    QObject::connect(window.get(), &QWidget::windowTitleChanged, [&](const QString& title) {
        captions.push_back(title.toStdString());
        // Percent is sampled at each caption change, so the recorded list shows whether progress
        // ever moves backwards.
        percents.push_back(window->Percent());
    });
    window->show();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    ASSERT_GE(captions.size(), 2u);
    const std::string total = FormatDownloadSize(static_cast<std::int64_t>(archive_.size()));
    EXPECT_EQ(captions.back(), "Tovrin在线升级 " + total + " / " + total);
    EXPECT_EQ(window->Percent(), 100) << "the last caption can come before the last bytes";
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LT(percents.front(), 100) << "progress shows while it arrives";

    EXPECT_EQ(test::ReadFile(program_ / "Tovrin"), newProgram_);
    EXPECT_EQ(started_, std::vector<fs::path>{program_ / "Tovrin"});
    // Three entries also mean that no staging or backup folder is left in the program folder.
    EXPECT_EQ(test::Snapshot(program_).size(), 3u) << "the programs and the version record";
    EXPECT_TRUE(fs::is_empty(downloads_)) << "archive, signature and parts are gone";
}

TEST_F(UpdaterWindowTest, EveryStopSaysWhyRestartsTheOldProgramAndLeavesTheFolder) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string zipFile;
        const char* says;
    };
    // Each case names what it spoils, the zip name handed to the window, and a fragment that its
    // single message must contain.
    std::vector<Case> cases = {
        {"no archive on the server", [this] { archive_.clear(); }, "tovrin-2.80.zip",
         "下载升级包失败"},
        {"no signature on the server", [this] { signature_.clear(); }, "tovrin-2.80.zip",
         "没有签名"},
    };
    // Names the update check refuses, met in setup.ini: never downloaded, whatever the server
    // would send.
    for (const std::string& zipFile :
         std::vector<std::string>{"Tovrin", "setup.ini", "History.ini", "Pellmoor",
                                  "../tovrin-2.80.zip", "", std::string(97, 'a') + ".zip"}) {
        // These cases arrange nothing: both archive and signature are served, so only the name
        // check can stop them.
        cases.push_back({"the name " + zipFile, [] {}, zipFile, "名称无效"});
    }
    // The originals are kept because arrange clears the fixture's copies, and each case starts
    // with both restored.
    const std::string archive = archive_;
    const std::string signature = signature_;
    for (const auto& [name, arrange, zipFile, says] : cases) {
        SCOPED_TRACE(name);
        archive_ = archive;
        signature_ = signature;
        arrange();
        messages_.clear();
        started_.clear();
        // The snapshot and the request count are taken before the window is made, because its work
        // begins without show.
        const auto before = test::Snapshot(program_);
        const std::size_t asked = server_.Requests().size();
        auto window = Make(zipFile);
        QSignalSpy finished(window.get(), &UpdaterWindow::finished);
        ASSERT_TRUE(finished.wait(30000));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_NE(messages_[0].find(says), std::string::npos) << messages_[0];
        // Every failure still starts the main program exactly once.
        EXPECT_EQ(started_, std::vector<fs::path>{program_ / "Tovrin"});
        EXPECT_EQ(test::Snapshot(program_), before);
        EXPECT_TRUE(fs::is_empty(downloads_));
        // A valid name reaches the server, while a refused one sends no request at all.
        EXPECT_EQ(server_.Requests().size() > asked, zipFile == "tovrin-2.80.zip")
            << "a refused name is never asked for";
    }
}

// Closed while the archive arrives and its signature is held back: the bytes went to the
// updater's own folder, which goes with the window.
TEST_F(UpdaterWindowTest, ClosedWhileDownloadingLeavesTheProgramFolderAsItWas) {
    // Without a signature this update can never install, so whatever appears in the download
    // folder comes from the download alone.
    signature_.clear();
    drip_ = 20000;
    const auto before = test::Snapshot(program_);
    auto window = Make();
    // Empty until the first caption, then tracks whether the latest caption is a size caption
    // containing " / ".
    std::optional<bool> arriving;
    QObject::connect(window.get(), &QWidget::windowTitleChanged, [&](const QString& title) {
        arriving = title.contains(QStringLiteral(" / "));
    });
    window->show();
    // Waits until bytes are arriving, shown by the received / total caption, then checks that they
    // land in the download folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return arriving.value_or(false); }, 30000));
    EXPECT_FALSE(fs::is_empty(downloads_));
    window->close();
    // Destroying the window is what the empty download folder is checked against; close alone is
    // not.
    window.reset();
    EXPECT_EQ(test::Snapshot(program_), before);
    EXPECT_TRUE(fs::is_empty(downloads_));
}

TEST(UpdaterParts, DownloadSizesAsTheCaptionShowsThem) {
    // Traced through the rounding: 1536 bytes is 1.5 KB and 2560 bytes is 2.5 KB, and both round
    // to the even 2. 3584 bytes is 3.5 KB and rounds to 4. 1025024 bytes is 1001 KB, past 1000, so
    // 1001 / 1024 gives 0.98 MB.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 KB"},          {1536, "2 KB"},       {2560, "2 KB"},
        {3584, "4 KB"},       {524288, "512 KB"},   {1024000, "1000 KB"},
        {1025024, "0.98 MB"}, {3565158, "3.40 MB"}, {3221225472, "3072.00 MB"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(FormatDownloadSize(bytes), text) << bytes;
    }
}

TEST(UpdaterParts, HandOffValuesAreDecipheredOrTheUpdaterEndsSilently) {
    test::TempFolder folder;
    IniFile setup(folder / "setup.ini");
    const auto enciphered = [](std::string_view text) {
        return EncipherText(text, CipherPassPhrase, KeySize::Bits128);
    };
    // Every value but the program name is stored enciphered; the program name is read as plain
    // text.
    const IniEntries all = {{"url", enciphered("http://10.0.0.1:8090/tovrinupdate/")},
                            {"cap", enciphered("Tovrin")},
                            {"Zipfile", enciphered("tovrin-2.80.zip")},
                            {"appname", "Tovrin"},
                            {"ver", enciphered("2.80")}};
    EXPECT_TRUE(setup.WriteSection("setup", all).Ok());
    EXPECT_EQ(ReadMainProgramName(setup), "Tovrin");
    const auto values = ReadUpdateHandOff(setup);
    ASSERT_TRUE(values);
    // The title is the deciphered caption with a fixed suffix, the same form of title the window
    // fixture hands over.
    EXPECT_EQ(values->title, "Tovrin在线升级 ");
    EXPECT_EQ(values->url, "http://10.0.0.1:8090/tovrinupdate/");
    EXPECT_EQ(values->zipFile, "tovrin-2.80.zip") << "the zero padding is trimmed";
    EXPECT_EQ(values->version, "2.80");
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"url", ""}, {"cap", ""}, {"zipfile", "0123456789ABCDE"}, {"url", "not hex"}}) {
        SCOPED_TRACE(key + "=" + value);
        // The full section is rewritten first, so each case spoils exactly one entry among
        // otherwise good values.
        EXPECT_TRUE(setup.WriteSection("setup", all).Ok());
        EXPECT_TRUE(setup.WriteString("setup", key, value).Ok());
        EXPECT_FALSE(ReadUpdateHandOff(setup));
    }
}

TEST(UpdaterParts, RunsOnlyAsTovrinStartsIt) {
    // Either argument alone is enough: "-x" in first place or "-update" in second.
    EXPECT_TRUE(IsUpdaterCommandLine("-x", "-update"));
    EXPECT_TRUE(IsUpdaterCommandLine("-x", ""));
    EXPECT_TRUE(IsUpdaterCommandLine("other", "-update"));
    EXPECT_FALSE(IsUpdaterCommandLine("", ""));
    // The match is case-sensitive and positional: upper-case forms and swapped arguments are
    // refused.
    EXPECT_FALSE(IsUpdaterCommandLine("-X", "-UPDATE"));
    EXPECT_FALSE(IsUpdaterCommandLine("-update", "-x"));
}

}  // namespace
}  // namespace tovrin
