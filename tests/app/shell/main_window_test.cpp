// The main window offscreen, with a scripted answerer for message boxes and a recorder for what
// it asks of the session.

#include "main_window.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

#include "address_box.h"
#include "gui_application.h"
#include "settings_keys.h"
#include "test_files.h"
#include "wechat_fixture_server.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::WeChatFixtureServer;

struct RecordingServices : DesktopServices {
    void OpenFolder(const fs::path& folder) override { folders.push_back(folder); }
    void OpenUrl(std::string_view url) override { urls.emplace_back(url); }
    void PlaySound(std::string_view name) override { sounds.emplace_back(name); }
    std::string ReadClipboardText() override { return clipboard; }
    void CopyTextToClipboard(std::string_view text) override { clipboard = text; }

    std::vector<fs::path> folders;
    std::vector<std::string> urls;
    std::vector<std::string> sounds;
    std::string clipboard;
};

class MainWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    std::unique_ptr<MainWindow> MakeWindow() {
        Endpoints endpoints;
        endpoints.wechatHttp = endpoints.wechatHttps = endpoints.voice = endpoints.tencentVideo =
            server_.Origin();
        auto window = std::make_unique<MainWindow>(
            home_.Path(), services_,
            [this](QWidget*, std::string_view text, std::string_view, MessageIcon, MessageButtons) {
                asked_.emplace_back(text);
                const Answer answer = answers_.empty() ? Answer::Ok : answers_.front();
                if (!answers_.empty()) {
                    answers_.pop_front();
                }
                return answer;
            },
            endpoints);
        return window;
    }

    TempFolder home_;
    WeChatFixtureServer server_;
    RecordingServices services_;
    std::deque<Answer> answers_;
    std::vector<std::string> asked_;
};

TEST_F(MainWindowTest, OpensOnTheFeedbackPageAndTheDockSwitchesPagesOnHover) {
    auto window = MakeWindow();
    window->show();
    EXPECT_TRUE(window->Ready());
    EXPECT_EQ(window->Pages().currentIndex(), static_cast<int>(Page::Feedback));
    QStringList statusTexts;
    for (const QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
        statusTexts << label->text();
    }
    EXPECT_TRUE(statusTexts.contains(QStringLiteral("Ver 2.79")));
    EXPECT_TRUE(fs::is_directory(home_ / "Tovrin"));
    EXPECT_EQ(window->DownloadRoot(), home_ / "Tovrin");

    for (int item : {1, 2, 0, 3}) {
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&window->DockItem(item), &enter);
        EXPECT_EQ(window->Pages().currentIndex(), item);
    }
}

TEST_F(MainWindowTest, EnterInTheAddressBoxStartsNothing) {
    auto window = MakeWindow();
    window->show();
    const std::string url =
        server_.AddPage("a", R"(<head><meta property="og:title" content="t"></head>)");
    window->Address().setText(QString::fromStdString(url));
    QTest::keyClick(&window->Address(), Qt::Key_Return);
    QTest::keyClick(&window->Address(), Qt::Key_Enter);
    EXPECT_FALSE(window->Command().IsRunning());
    EXPECT_TRUE(server_.Requests().empty());

    // The arrow does: the article is saved and recorded, the gallery comes to the front.
    QSignalSpy finished(&window->Command(), &ArticleCommand::finished);
    Q_EMIT window->Address().itemClicked(AddressBox::Download);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tovrin[t]"));
    EXPECT_EQ(window->History().rowCount(), 1);
    EXPECT_EQ(window->Pages().currentIndex(), static_cast<int>(Page::Gallery));
    EXPECT_EQ(services_.sounds, std::vector<std::string>{"loadok"});
    EXPECT_FALSE(window->IsBusyShowing());
}

TEST_F(MainWindowTest, ClosingWhileFilesDownloadAsksFirst) {
    auto window = MakeWindow();
    window->show();
    window->close();  // idle: no question
    EXPECT_TRUE(asked_.empty());
    EXPECT_FALSE(window->isVisible());

    // A slow transfer keeps the downloader busy.
    window->show();
    test::TestHttpServer slow(
        [](const test::Request& r) { return test::ServeBytes(r, std::string(2000000, 'x')); },
        {.bytesPerSecond = 100000});
    window->Queue().SetArticleFolder(home_.Path(), "a");
    window->Queue().AddtoLv(slow.Url("/v") + "|v.mp4");
    ASSERT_TRUE(window->Downloader().IsBusy());

    answers_ = {Answer::Cancel};
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked_, std::vector<std::string>{"当前正在有下载任务，您确认要终止下载吗？"});
    EXPECT_TRUE(window->Downloader().IsBusy());

    answers_ = {Answer::Ok};
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->Downloader().IsBusy());
    EXPECT_EQ(window->Queue().Cell(0, DownloadQueue::Status), "Stopped");
}

TEST_F(MainWindowTest, PlacementAndHistorySurviveARestart) {
    {
        IniFile history(home_ / "History.ini");
        DownloadHistory(history).AddHistory("2020/5/1", "older", "/x/older/", "http://a");
        DownloadHistory(history).AddHistory("2020/5/2", "newer", "/x/newer/", "http://b");
        auto window = MakeWindow();
        window->show();
        window->setGeometry(100, 120, 900, 500);
        ASSERT_TRUE(window->close());
    }
    const std::string saved = test::ReadFile(home_ / "setup.ini");
    EXPECT_NE(saved.find("[FormSize]"), std::string::npos);
    auto window = MakeWindow();
    window->show();
    EXPECT_EQ(window->normalGeometry(), QRect(100, 120, 900, 500));
    ASSERT_EQ(window->History().rowCount(), 2);
    EXPECT_EQ(window->History().Cell(0, DownloadHistory::Title), "newer");
}

TEST_F(MainWindowTest, ClipboardAddressesStartDownloadsOnlyWhenEveryTestPasses) {
    const std::string article = server_.AddPage(
        "/mp.weixin.qq.com/s/article", R"(<head><meta property="og:title" content="t"></head>)");
    struct Case {
        const char* name;
        std::string clipboard;
        bool watching;
        int action;  // "剪贴板新任务操作"
        std::deque<Answer> answers;
        bool shown;
        bool busy;
        bool starts;
        bool asks;
    };
    const std::vector<Case> cases = {
        {"at once", article, true, 0, {}, true, false, true, false},
        {"watching off", article, false, 0, {}, true, false, false, false},
        {"empty", "", true, 0, {}, true, false, false, false},
        {"not shown yet", article, true, 0, {}, false, false, false, false},
        {"files moving", article, true, 0, {}, true, true, false, false},
        {"not an article", server_.Origin() + "/s/other", true, 0, {}, true, false, false, false},
        {"ask, yes", article, true, 1, {Answer::Yes}, true, false, true, true},
        {"ask, no", article, true, 1, {Answer::No}, true, false, false, true},
    };
    test::TestHttpServer slow(
        [](const test::Request& r) { return test::ServeBytes(r, std::string(2000000, 'x')); },
        {.bytesPerSecond = 100000});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = MakeWindow();
        IniFile setup(home_ / "setup.ini");
        setup.WriteBool("Setup", setting::kWatchClipboard, c.watching);
        setup.WriteInteger("Setup", setting::kClipboardAction, c.action);
        if (c.shown) {
            window->show();
        }
        if (c.busy) {
            window->Queue().SetArticleFolder(home_.Path(), "busy");
            window->Queue().AddtoLv(slow.Url("/v") + "|v.mp4");
        }
        asked_.clear();
        answers_ = c.answers;
        services_.clipboard = c.clipboard;
        window->Address().setText(QStringLiteral("before"));
        window->ClipboardChanged();
        EXPECT_EQ(window->Command().IsRunning(), c.starts);
        EXPECT_EQ(!asked_.empty(), c.asks);
        if (c.asks) {
            EXPECT_EQ(asked_.front(), "有新任务，现在要下载吗？");
        }
        EXPECT_EQ(window->Address().text().toStdString(), c.starts ? article : "before");
        if (c.starts) {
            QSignalSpy finished(&window->Command(), &ArticleCommand::finished);
            ASSERT_TRUE(finished.wait(20000));
            // The same address again is the one already handled.
            window->ClipboardChanged();
            EXPECT_FALSE(window->Command().IsRunning());
        }
        window->Downloader().StopAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Downloader().IsBusy(); }, 10000));
    }
}

TEST_F(MainWindowTest, AddressMenuOffersPasteAndCopy) {
    auto window = MakeWindow();
    window->show();
    struct Case {
        std::string clipboard;
        QString box;
        QString paste;
        bool pasteEnabled;
        bool copyEnabled;
    };
    const std::vector<Case> cases = {
        {"mp.weixin.qq.com/s/x", QString(), QStringLiteral("粘贴并下载..."), false, false},
        {"http://example.com/a", QStringLiteral("x"),
         QStringLiteral("粘贴并下载[http://example.com/a]"), true, true},
        {"", QStringLiteral("x"), QStringLiteral("粘贴并下载..."), false, true},
    };
    for (const auto& c : cases) {
        services_.clipboard = c.clipboard;
        window->Address().setText(c.box);
        QMenu menu;
        window->FillAddressMenu(menu);
        const auto actions = menu.actions();
        ASSERT_EQ(actions.size(), 3);
        EXPECT_EQ(actions[0]->text(), c.paste);
        EXPECT_EQ(actions[0]->isEnabled(), c.pasteEnabled);
        EXPECT_EQ(actions[2]->text(), QStringLiteral("复制"));
        EXPECT_EQ(actions[2]->isEnabled(), c.copyEnabled);
    }
    window->Address().setText(QStringLiteral("copied text"));
    QMenu menu;
    window->FillAddressMenu(menu);
    menu.actions()[2]->trigger();
    EXPECT_EQ(services_.clipboard, "copied text");
}

TEST(StartDownloadRoot, UsesAnExistingConfiguredFolderAndPreparesAMissingOne) {
    TempFolder home;
    IniFile setup(home / "setup.ini");
    EXPECT_EQ(StartDownloadRoot(setup, home.Path()), home / "Tovrin");
    setup.WriteString("Setup", setting::kDownloadFolder, (home / "later").string());
    EXPECT_EQ(StartDownloadRoot(setup, home.Path()), home / "Tovrin");
    EXPECT_TRUE(fs::is_directory(home / "later"));  // made now, used from the next start on
    EXPECT_EQ(StartDownloadRoot(setup, home.Path()), home / "later");
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

// Two real starts of the program: the second brings the first forward and ends at once.
TEST(ProgramStart, SecondStartEndsAndLeavesTheFirstRunning) {
    const test::TempFolder home;
    const test::TempFolder runtime;
    // The session's runtime folder is the user's alone; Qt refuses any other.
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOVRIN_HOME"), QString::fromStdString(home.Path().string()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.Path().string()));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(TOVRIN_EXE), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first copy is registered once its socket is there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::filesystem::exists(runtime / "{CAF49888-AF4E-4FDE-8797-51D5AEB5EEEF}.sock");
        },
        20000));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TOVRIN_EXE), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(10000);
    EXPECT_TRUE(std::filesystem::is_directory(home / "Tovrin"));
}

}  // namespace
}  // namespace tovrin
