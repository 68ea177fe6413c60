// The packages of this build: made with cpack, unpacked into a scratch folder (never installed),
// and started from there, as a user would start them.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_files.h"
#include "support/wechat_fixture_server.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::WeChatFixtureServer;

// An exitCode of -1 means the process did not exit normally, for example it crashed or was killed
// after the timeout.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts the program with the given environment and optional working folder. It waits up to 120
// seconds, then collects everything it wrote to stdout and stderr.
Outcome Start(const fs::path& program, const QStringList& arguments,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
              const fs::path& folder = {}) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (!folder.empty()) {
        process.setWorkingDirectory(QString::fromStdString(folder.string()));
    }
    process.start(QString::fromStdString(program.string()), arguments);
    // If the program hangs past the limit, it is killed and awaited, so the Outcome still gets
    // filled and the test goes on.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// True when the tool is found on the PATH.
bool Installed(const char* tool) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

class PackageTest : public ::testing::Test {
  protected:
    // Both packages, once for every test: a scratch copy of each, unpacked.
    static void SetUpTestSuite() {
        // Without these tools the suite returns early with ready_ still false, so SetUp skips
        // every test instead of failing them.
        if (!Installed("dpkg-deb") || !Installed("dpkg-shlibdeps")) {
            return;
        }
        // The folder is named by process id so that parallel runs do not share it. A leftover from
        // an earlier run with the same id is removed first.
        scratch_ = fs::temp_directory_path() / ("tovrin-packages-" + std::to_string(::getpid()));
        fs::remove_all(scratch_);
        fs::create_directories(scratch_ / "deb");
        fs::create_directories(scratch_ / "portable");
        // cpack runs in the build folder and writes both the tarball and the Debian package into
        // scratch/out.
        const Outcome made =
            Start(CPACK_COMMAND,
                  {QStringLiteral("-G"), QStringLiteral("TGZ;DEB"), QStringLiteral("-B"),
                   QString::fromStdString((scratch_ / "out").string())},
                  QProcessEnvironment::systemEnvironment(), BUILD_DIR);
        // A failed assertion here ends SetUpTestSuite before ready_ is set, so the tests are
        // skipped rather than run against missing files.
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        // The .deb is unpacked with dpkg-deb -x, which extracts files without installing. The
        // .tar.gz is unpacked into the portable folder.
        for (const auto& entry : fs::directory_iterator(scratch_ / "out")) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".deb")) {
                ASSERT_EQ(Start("dpkg-deb", {QStringLiteral("-x"),
                                             QString::fromStdString(entry.path().string()),
                                             QString::fromStdString((scratch_ / "deb").string())})
                              .exitCode,
                          0);
            } else if (name.ends_with(".tar.gz")) {
                ASSERT_EQ(Start("tar", {QStringLiteral("xzf"),
                                        QString::fromStdString(entry.path().string()),
                                        QStringLiteral("-C"),
                                        QString::fromStdString((scratch_ / "portable").string())})
                              .exitCode,
                          0);
            }
        }
        ready_ = true;
    }
    static void TearDownTestSuite() { fs::remove_all(scratch_); }

    void SetUp() override {
        if (!ready_) {
            GTEST_SKIP()
                << "dpkg-deb and dpkg-shlibdeps are needed to make and unpack the packages";
        }
    }

    // An environment of a user of its own, the services pointed at the local server.
    QProcessEnvironment UserEnvironment(const fs::path& home) const {
        // The removed variables could send config, data or downloads somewhere other than the
        // temporary HOME, which would hide where the program really writes.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"TOVRIN_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME", "XDG_DOWNLOAD_DIR"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
        const QString origin = QString::fromStdString(server_.Origin());
        // All three service origins point at the local fixture server, so get fetches nothing from
        // the real network.
        for (const char* name :
             {"TOVRIN_WECHAT_ORIGIN", "TOVRIN_VOICE_ORIGIN", "TOVRIN_TXVIDEO_ORIGIN"}) {
            env.insert(QString::fromLatin1(name), origin);
        }
        return env;
    }

    // The page's og:title becomes the article folder name, and its single image is expected as
    // Images/00001.jpeg.
    std::string Article() {
        return server_.AddPage("a", R"(<head><meta property="og:title" content="装好了"></head>)"
                                    R"(<img data-src="https://mmbiz.qpic.cn/x/a?wx_fmt=jpeg">)");
    }

    // These are shared by every test in the suite and set once by SetUpTestSuite. home_ and
    // server_ are fresh for each test.
    static inline fs::path scratch_;
    static inline bool ready_ = false;
    test::TempFolder home_;
    WeChatFixtureServer server_;
};

// The installed layout must send history to ~/.config/Tovrin and downloads to ~/Downloads/Tovrin.
// It must write nothing into usr/bin, the folder of the program.
TEST_F(PackageTest, TheDebianPackageRunsAndKeepsItsFilesInTheUsersFolders) {
    const fs::path program = scratch_ / "deb" / "usr" / "bin" / "Tovrin";
    EXPECT_FALSE(fs::exists(scratch_ / "deb" / "usr" / "bin" / "Pellmoor"))
        << "the package manager brings updates";
    const Outcome version = Start(program, {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Tovrin 2.79\n");
    const Outcome help = Start(program, {QStringLiteral("get"), QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("用法：Tovrin get")) << help.out;

    const Outcome get = Start(program, {QStringLiteral("get"), QString::fromStdString(Article())},
                              UserEnvironment(home_.Path()));
    EXPECT_EQ(get.exitCode, 0) << get.out << get.err;
    EXPECT_TRUE(fs::exists(home_ / ".config" / "Tovrin" / "History.ini"));
    EXPECT_TRUE(fs::exists(home_ / "Downloads" / "Tovrin" / "装好了" / "Images" / "00001.jpeg"));
    EXPECT_FALSE(fs::exists(scratch_ / "deb" / "usr" / "bin" / "History.ini"));
    // This would catch downloads written beside the program under a folder named like the program.
    EXPECT_FALSE(fs::exists(scratch_ / "deb" / "usr" / "bin" / "Tovrin" / "Tovrin"));
}

// The portable build must keep history and downloads in its own folder and create nothing under
// HOME's config.
TEST_F(PackageTest, ThePortableFolderKeepsEverythingBesideTheProgram) {
    const fs::path folder = scratch_ / "portable" / "Tovrin-2.79-linux-x86_64";
    EXPECT_TRUE(fs::exists(folder / "Pellmoor"));
    EXPECT_TRUE(fs::exists(folder / "LICENSE"));
    const Outcome get =
        Start(folder / "Tovrin", {QStringLiteral("get"), QString::fromStdString(Article())},
              UserEnvironment(home_.Path()));
    EXPECT_EQ(get.exitCode, 0) << get.out << get.err;
    EXPECT_TRUE(fs::exists(folder / "History.ini"));
    EXPECT_TRUE(fs::exists(folder / "文章下载" / "装好了" / "Images" / "00001.jpeg"));
    EXPECT_FALSE(fs::exists(home_ / ".config" / "Tovrin"));
}

// Each hicolor icon size must be present. The desktop file and metainfo are validated only when
// those validators are on the PATH; otherwise only the icons are checked.
TEST_F(PackageTest, DesktopFileAndMetainfoValidate) {
    const fs::path share = scratch_ / "deb" / "usr" / "share";
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string px = std::to_string(size);
        EXPECT_TRUE(fs::exists(share / "icons" / "hicolor" / (px + "x" + px) / "apps" /
                               "app.tovrin.Tovrin.png"))
            << size;
    }
    if (Installed("desktop-file-validate")) {
        const Outcome desktop =
            Start("desktop-file-validate",
                  {QString::fromStdString(
                      (share / "applications" / "app.tovrin.Tovrin.desktop").string())});
        EXPECT_EQ(desktop.exitCode, 0) << desktop.out << desktop.err;
    }
    if (Installed("appstreamcli")) {
        const Outcome metainfo =
            Start("appstreamcli",
                  {QStringLiteral("validate"), QStringLiteral("--no-net"),
                   QString::fromStdString(
                       (share / "metainfo" / "app.tovrin.Tovrin.metainfo.xml").string())});
        EXPECT_EQ(metainfo.exitCode, 0) << metainfo.out << metainfo.err;
    }
}

}  // namespace
}  // namespace tovrin
