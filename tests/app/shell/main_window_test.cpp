// The main window offscreen, with a scripted answerer for message boxes and a recorder for what
// it asks of the session.

#include "shell/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <tuple>

#include "app/convert/saved_fixture.h"
#include "core/settings_keys.h"
#include "platform/ini_file.h"
#include "shell/address_box.h"
#include "shell/gallery_commands.h"
#include "shell/gallery_view.h"
#include "shell/history_commands.h"
#include "shell/list_views.h"
#include "shell/settings_dialog.h"
#include "support/gui_application.h"
#include "support/qpdf_check.h"
#include "support/test_files.h"
#include "support/test_http_server.h"
#include "support/wechat_fixture_server.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::WeChatFixtureServer;

// Implements every DesktopServices call by recording it in public members, so a test can read back
// what the window asked of the desktop. openSucceeds, hasApplication and startProgram set the
// answers a test wants.
struct RecordingServices : DesktopServices {
    void OpenFolder(const fs::path& folder) override { folders.push_back(folder); }
    bool OpenFile(const fs::path& file) override {
        files.push_back(file);
        return openSucceeds;
    }
    bool HasApplicationFor(const fs::path& file) override {
        asked.push_back(file);
        return hasApplication;
    }
    void OpenUrl(std::string_view url) override { urls.emplace_back(url); }
    void PlaySound(std::string_view name) override { sounds.emplace_back(name); }
    // One field serves both directions. Tests set clipboard before ClipboardChanged, and a copy
    // from the window overwrites it.
    std::string ReadClipboardText() override { return clipboard; }
    void CopyTextToClipboard(std::string_view text) override { clipboard = text; }
    // Each start is recorded. When no startProgram function is set, every start reports success.
    bool StartProgram(const fs::path& program, const std::vector<std::string>& arguments) override {
        started.emplace_back(program, arguments);
        return startProgram ? startProgram(program, arguments) : true;
    }
    // EndProgram only counts its calls.
    void EndProgram() override { ++ended; }

    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    std::vector<std::string> urls;
    std::vector<std::string> sounds;
    std::string clipboard;
    bool openSucceeds = true;     // false: the desktop's opener could not be started
    std::vector<fs::path> asked;  // whether an application handles the file
    bool hasApplication = true;
    std::vector<std::pair<fs::path, std::vector<std::string>>> started;
    std::function<bool(const fs::path&, const std::vector<std::string>&)> startProgram;
    int ended = 0;
};

// Builds one main window per test against the WeChat fixture server. Message boxes, save dialogs
// and the folder picker are answered from scripted members, and a local update server counts the
// checks.
class MainWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    // An empty origin points all four endpoints at the fixture server. A test that needs its own
    // answers passes its server's URL instead. The update endpoint points at updateServer_ on
    // 127.0.0.1.
    std::unique_ptr<MainWindow> MakeWindow(std::string origin = {}) {
        Endpoints endpoints;
        endpoints.wechatHttp = endpoints.wechatHttps = endpoints.voice = endpoints.tencentVideo =
            origin.empty() ? server_.Origin() : origin;
        endpoints.updateHost = "127.0.0.1";
        endpoints.updatePort = updateServer_.Port();
        Dialogs dialogs;
        // Each box records its text and takes the next scripted answer, or Ok when none is left.
        // For example, answers_ = {Cancel} answers Cancel to the first box and Ok to every later
        // one.
        dialogs.message = [this](QWidget*, std::string_view text, std::string_view, MessageIcon,
                                 MessageButtons) {
            asked_.emplace_back(text);
            const Answer answer = answers_.empty() ? Answer::Ok : answers_.front();
            if (!answers_.empty()) {
                answers_.pop_front();
            }
            return answer;
        };
        // An empty saveAnswer_ acts as a cancelled save dialog. Each request is kept, so its
        // filter, suffix and proposed name can be checked.
        dialogs.saveFile = [this](QWidget*, const Dialogs::SaveRequest& request) {
            saveRequests_.push_back(request);
            return saveAnswer_;
        };
        // An empty folderAnswer_ acts as a cancelled pick, which leaves the gallery as it was.
        dialogs.pickPictureFolder = [this](QWidget*) { return folderAnswer_; };
        // The dialog lambdas capture this fixture. The window, whether a local or
        // GalleryPageTest::window_, is destroyed before these members, so the lambdas never
        // outlive what they use.
        return std::make_unique<MainWindow>(
            Session::Options{.programFolder = home_.Path(), .endpoints = endpoints}, services_,
            std::move(dialogs));
    }

    template <typename T>
    static T& Find(MainWindow& window, const char* name) {
        // A missing name records a failure that includes the name looked for.
        T* widget = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return *widget;
    }
    static AddressBox& Address(MainWindow& window) {
        return Find<AddressBox>(window, "addressBox");
    }
    static QStackedWidget& Pages(MainWindow& window) {
        return Find<QStackedWidget>(window, "pages");
    }

    TempFolder home_;
    WeChatFixtureServer server_;
    // The update server: up to date, counting the checks.
    std::atomic<int> updateChecks_ = 0;
    // Set before a check: the update server answers only when it is ready.
    std::shared_future<void> updateHold_;
    // Members are constructed in declaration order. updateChecks_ and updateHold_ therefore exist
    // before this server starts answering. The counter is atomic so the test thread can read it
    // while the handler counts.
    test::TestHttpServer updateServer_{[this](const test::Request&) {
        ++updateChecks_;
        // Without updateHold_ the answer comes at once. Once a test sets it, the handler blocks
        // until the test's promise is fulfilled.
        if (updateHold_.valid()) {
            updateHold_.wait();
        }
        // Version 2.79 is the one the status bar shows, so every automatic check finds the program
        // up to date.
        return test::Reply{.body = R"({"Ver":"2.79"})"};
    }};
    RecordingServices services_;
    std::deque<Answer> answers_;
    std::vector<std::string> asked_;
    std::vector<Dialogs::SaveRequest> saveRequests_;
    std::optional<fs::path> saveAnswer_;
    std::optional<fs::path> folderAnswer_;
};

TEST_F(MainWindowTest, OpensOnTheFeedbackPageAndTheDockSwitchesPagesOnHover) {
    auto window = MakeWindow();
    window->show();
    EXPECT_TRUE(window->Ready());
    // The window opens on the Feedback page even though the dock lists other pages first.
    EXPECT_EQ(Pages(*window).currentIndex(), static_cast<int>(Page::Feedback));
    QStringList statusTexts;
    // Collects the texts of all labels in the status bar, since the version label has no name to
    // find it by.
    for (const QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
        statusTexts << label->text();
    }
    EXPECT_TRUE(statusTexts.contains(QStringLiteral("Ver 2.79")));
    // The first start creates home_/Tovrin, and the session uses it as its download root.
    EXPECT_TRUE(fs::is_directory(home_ / "Tovrin"));
    EXPECT_EQ(window->GetSession().Command().DownloadRoot(), home_ / "Tovrin");

    // An enter event sent straight to a dock item stands for the hover; no real mouse is needed
    // offscreen. The sequence 1, 2, 0, 3, 3 checks moving back and repeating an item.
    for (int item : {1, 2, 0, 3, 3}) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(
            &Find<QWidget>(*window, ("dockItem" + std::to_string(item)).c_str()), &enter);
        EXPECT_EQ(Pages(*window).currentIndex(), item);
    }
}

TEST_F(MainWindowTest, EnterInTheAddressBoxStartsNothing) {
    auto window = MakeWindow();
    window->show();
    const std::string url =
        server_.AddPage("a", R"(<head><meta property="og:title" content="t"></head>)"
                             R"(<img data-src="https://mmbiz.qpic.cn/x/a?wx_fmt=jpeg">)");
    Address(*window).setText(QString::fromStdString(url));
    // Neither Return nor Enter may start a download, so both keys are tried.
    QTest::keyClick(&Address(*window), Qt::Key_Return);
    QTest::keyClick(&Address(*window), Qt::Key_Enter);
    EXPECT_FALSE(window->GetSession().Command().IsRunning());
    // No request at all reaches the server, so nothing was even fetched.
    EXPECT_TRUE(server_.Requests().empty());

    // The arrow does: the article is saved and recorded, its file arrives, the gallery comes to
    // the front and the status bar says how many files arrived whole.
    QSignalSpy finished(&window->GetSession().Command(), &ArticleCommand::finished);
    QSignalSpy ended(&window->GetSession().Outcome(), &ArticleOutcome::ended);
    // Emitting the box's itemClicked with Download is what starts the article here.
    Q_EMIT Address(*window).itemClicked(AddressBox::Download);
    ASSERT_TRUE(ended.wait(20000));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(Find<QLabel>(*window, "articleReport").text(), QStringLiteral("1 个文件已保存"));
    // The title takes the page's og:title content, "t", inside brackets after the program name.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tovrin[t]"));
    EXPECT_EQ(window->GetSession().History().rowCount(), 1);
    EXPECT_EQ(Pages(*window).currentIndex(), static_cast<int>(Page::Gallery));
    EXPECT_EQ(services_.sounds, std::vector<std::string>{"loadok"});
    // After the article has ended, reading is over and the busy overlay is hidden again.
    EXPECT_FALSE(window->GetSession().Command().IsReading());
    EXPECT_FALSE(Find<QWidget>(*window, "busyOverlay").isVisible());
}

TEST_F(MainWindowTest, ClosingWhileFilesDownloadAsksFirst) {
    auto window = MakeWindow();
    window->show();
    // An idle window closes without any question.
    window->close();  // idle: no question
    EXPECT_TRUE(asked_.empty());
    EXPECT_FALSE(window->isVisible());

    // A slow transfer keeps the downloader busy.
    window->show();
    // Two million bytes at 100000 bytes per second take about 20 s, so the transfer is still busy
    // when close is tried.
    test::TestHttpServer slow(
        [](const test::Request& r) { return test::ServeBytes(r, std::string(2000000, 'x')); },
        {.bytesPerSecond = 100000});
    // As in the queue tests, the article folder is set before an entry is added.
    window->GetSession().Queue().SetArticleFolder(home_.Path(), "a");
    window->GetSession().Queue().Add({slow.Url("/v"), "v.mp4"});
    ASSERT_TRUE(window->GetSession().Downloader().IsBusy());

    // Cancel refuses the close and leaves the transfer running.
    answers_ = {Answer::Cancel};
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked_, std::vector<std::string>{"当前正在有下载任务，您确认要终止下载吗？"});
    EXPECT_TRUE(window->GetSession().Downloader().IsBusy());

    // Ok closes the window, and the session has stopped all work by the time close returns.
    answers_ = {Answer::Ok};
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->GetSession().IsWorking());
}

// Closing while an article is read, in each of its phases: the question comes, the answer stops
// the work at once, and nothing of it runs, shows or plays afterwards.
TEST_F(MainWindowTest, ClosingStopsEveryPhaseOfAnArticleAtOnce) {
    // Close comes in one of three phases per round: while the page itself is read, while a video
    // is resolved, or while a picture is downloading.
    enum Phase { PageFetch, VideoResolution, Downloads };
    for (const Phase phase : {PageFetch, VideoResolution, Downloads}) {
        SCOPED_TRACE(phase);
        // Both values are set from the server's handler and read by the test thread, hence atomic.
        std::atomic<int> pageRequests{0};
        std::atomic<bool> reached{false};
        // {ORIGIN} is replaced once the server's URL is known. The handler holds page by
        // reference, so later reads see the replaced text.
        std::string page = R"(<head><meta property="og:title" content="慢"></head>)"
                           R"(<img data-src="{ORIGIN}/img/i?wx_fmt=png">)";
        // The iframe makes the article ask /getinfo. That request stalls, and in this phase it is
        // the only thing that sets reached.
        if (phase == VideoResolution) {
            page += R"(<iframe class="video_iframe" data-src="x?vid=t1"></iframe>)";
        }
        test::TestHttpServer server([&](const test::Request& r) {
            // The header is held for 60 s, far beyond the 5 s allowed for close below, so close
            // must not wait for any reply.
            const auto stall = [&] {
                reached = true;
                return test::Reply{.body = "x", .headerDelay = std::chrono::seconds(60)};
            };
            if (r.path == "/s/slow") {
                // Only the first read of the page stalls, and only in the PageFetch phase; any
                // later read gets the page at once.
                if (pageRequests++ == 0 && phase == PageFetch) {
                    return stall();
                }
                return test::Reply{.body = page};
            }
            if (r.path == "/getinfo") {
                return stall();
            }
            // In the Downloads phase, reaching any other path means a picture download began.
            // 200000 bytes dripped at 2000 bytes per second take about 100 s.
            if (phase == Downloads) {
                reached = true;
            }
            return test::Reply{.body = std::string(200000, 'i'), .dripBytesPerSecond = 2000};
        });
        // 8 is the length of "{ORIGIN}", so exactly the placeholder is replaced.
        page.replace(page.find("{ORIGIN}"), 8, server.Url(""));
        auto window = MakeWindow(server.Url(""));
        window->show();
        // asked_, sounds and folders are fixture members shared by all three rounds, so each round
        // clears what the previous one left.
        asked_.clear();
        services_.sounds.clear();
        services_.folders.clear();
        Address(*window).setText(QString::fromStdString(server.Url("/s/slow")));
        window->DownloadAddress();
        ASSERT_TRUE(QTest::qWaitFor([&] { return reached.load(); }, 20000));

        answers_ = {Answer::Cancel};
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->GetSession().IsWorking()) << "Cancel keeps it going";
        answers_ = {Answer::Ok};
        // Close must return within 5 s even though the server is still holding its reply.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(window->close());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_FALSE(window->GetSession().IsWorking());
        // Destroying the window and then processing events lets any late queued signal act. The
        // empty sounds and folders show none did.
        window.reset();
        QCoreApplication::processEvents();
        // One question per close attempt: the Cancel, then the Ok.
        EXPECT_EQ(asked_, std::vector<std::string>(2, "当前正在有下载任务，您确认要终止下载吗？"));
        EXPECT_TRUE(services_.sounds.empty());
        EXPECT_TRUE(services_.folders.empty());
        // What closing stopped is not lost: the next start offers it.
        EXPECT_EQ(test::ReadFile(home_ / "Waiting.txt"), server.Url("/s/slow") + "\n");
        // Removing the kept list means the next round's window starts with nothing to offer.
        fs::remove(home_ / "Waiting.txt");
    }
}

TEST_F(MainWindowTest, RestoresOnAScreenThatExistsAndComesBackAsItWas) {
    {
        // The saved position 5000,5000 lies beyond any screen. PixelsPerInch takes the probe
        // window's own DPI, so only the position is off.
        IniFile setup(home_ / "setup.ini");
        auto probe = MakeWindow();
        EXPECT_TRUE(
            setup
                .WriteSection("FormSize", {{"NormPos", "5000,5000,5900,5500"},
                                           {"PixelsPerInch", std::to_string(probe->logicalDpiX())}})
                .Ok());
    }
    auto window = MakeWindow();
    window->show();
    EXPECT_NE(window->geometry().topLeft(), QPoint(5000, 5000)) << "that screen is gone";

    // Activate after a minimise restores the window to maximised, the state it had before, not to
    // normal.
    window->showMaximized();
    window->showMinimized();
    window->Activate();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_FALSE(window->isMinimized());
}

// The gallery page: its menu, selection, hint, folder load and exports, as a user meets them.
class GalleryPageTest : public MainWindowTest {
  protected:
    // Every gallery test starts with a shown window and its gallery view, found by object name.
    void SetUp() override {
        window_ = MakeWindow();
        window_->show();
        view_ = window_->findChild<GalleryView*>(QStringLiteral("gallery"));
        ASSERT_NE(view_, nullptr);
    }

    // Each picture is 40 + i pixels wide, so every file differs. For example, AddPictures(2)
    // writes p0.png at 40×30 and p1.png at 41×30. nextPlace_ carries over between calls, so a
    // later batch always comes after an earlier one.
    std::vector<fs::path> AddPictures(int count) {
        std::vector<fs::path> files;
        for (int i = 0; i < count; ++i) {
            QImage image(40 + i, 30, QImage::Format_RGB32);
            image.fill(QColor(40 * i % 255, 100, 200));
            files.push_back(home_ / ("p" + std::to_string(i) + ".png"));
            image.save(QString::fromStdString(files.back().string()));
            Show(files.back());
        }
        return files;
    }

    // A finished file, after those shown before it in the article.
    void Show(const fs::path& file) { window_->AddToGallery(file, nextPlace_++); }

    GalleryCommands& Commands() {
        return *window_->findChild<GalleryCommands*>(QStringLiteral("galleryCommands"));
    }

    // A fresh menu is filled each time, so the states reflect the gallery right now. Captions are
    // the keys, and separators are left out.
    std::map<std::string, bool> MenuStates() {
        QMenu menu;
        Commands().FillMenu(menu);
        std::map<std::string, bool> states;
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator()) {
                states[action->text().toStdString()] = action->isEnabled();
            }
        }
        return states;
    }

    // The gallery command of that object name, as the menu or its shortcut would.
    QAction& Action(const char* name) {
        // Looks the action up on the window rather than in a menu, so its shortcut and enabled
        // state can be checked without opening a menu.
        QAction* action = window_->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(action, nullptr) << name;
        return *action;
    }
    void Trigger(const char* name) { Action(name).trigger(); }

    // The centre of the row's visual rectangle is where the test clicks to hit that thumbnail.
    QPoint CentreOf(int row) const {
        return view_->visualRect(window_->Gallery().index(row)).center();
    }

    void Click(int row, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(view_->viewport(), button, modifiers, CentreOf(row));
    }

    std::unique_ptr<MainWindow> window_;
    GalleryView* view_ = nullptr;
    std::size_t nextPlace_ = 0;
};

TEST_F(GalleryPageTest, TheMenuFollowsTheGalleryAndTheArticle) {
    // With an empty gallery, only loading pictures from a folder is on; the Del action is off too.
    const std::map<std::string, bool> empty = {
        {"打开图片文件所在文件夹", false},   {"打开本地文章", false},
        {"当前图片合成PDF文件...", false},   {"当前图片合成GIF文件...", false},
        {"图片合成至Word文档(升序)", false}, {"图片合成至Word文档(降序)", false},
        {"从文件夹中调入图片...", true},     {"删除选择的图片文件", false}};
    EXPECT_EQ(MenuStates(), empty);
    EXPECT_FALSE(Action("removePictures").isEnabled()) << "nor Del";
    AddPictures(2);
    // With pictures, every command turns on except opening the local article, since no article has
    // been saved in this test.
    for (const auto& [caption, enabled] : MenuStates()) {
        EXPECT_EQ(enabled, caption != "打开本地文章") << caption;
    }
    EXPECT_EQ(Action("removePictures").shortcut(), QKeySequence(QKeySequence::Delete));
}

TEST_F(GalleryPageTest, SelectionRulesRemovalAndWhatStaysOnDisk) {
    // Each appended picture takes the selection, so after six only row 5 is selected.
    const auto files = AddPictures(6);
    EXPECT_EQ(view_->SelectedRows(), std::vector<int>{5}) << "an appended picture is selected";
    for (int row = 0; row < 6; ++row) {
        // Every cell is kThumbnail wide and kThumbnail + 18 high, right after the pictures are
        // added.
        EXPECT_EQ(view_->visualRect(window_->Gallery().index(row)).size(),
                  QSize(GalleryView::kThumbnail, GalleryView::kThumbnail + 18))
            << "laid out at once, not as thin strips";
    }
    // A press alone changes nothing; the selection follows when the button comes up.
    QTest::mousePress(view_->viewport(), Qt::LeftButton, {}, CentreOf(1));
    EXPECT_EQ(view_->SelectedRows(), std::vector<int>{5});
    QTest::mouseRelease(view_->viewport(), Qt::LeftButton, {}, CentreOf(1));
    EXPECT_EQ(view_->SelectedRows(), std::vector<int>{1});
    // Ctrl on the only selected row keeps it rather than leaving nothing selected.
    Click(1, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(view_->SelectedRows(), std::vector<int>{1}) << "the last selected one stays";
    Click(3, Qt::LeftButton, Qt::ControlModifier);
    // A right press on row 2 replaces the Ctrl selection of rows 1 and 3 with row 2 alone.
    QTest::mousePress(view_->viewport(), Qt::RightButton, {}, CentreOf(2));
    EXPECT_EQ(view_->SelectedRows(), std::vector<int>{2}) << "a right click selects";
    QTest::mouseRelease(view_->viewport(), Qt::RightButton, {}, CentreOf(2));
    // Rows 1, 3 and 4 are selected and removed, leaving files 0, 2 and 5. Removal only takes them
    // out of the gallery; all six files stay on disk.
    Click(1);
    Click(3, Qt::LeftButton, Qt::ControlModifier);
    Click(4, Qt::LeftButton, Qt::ControlModifier);
    Trigger("removePictures");
    EXPECT_EQ(window_->Gallery().Files(), (std::vector<fs::path>{files[0], files[2], files[5]}));
    for (const auto& file : files) {
        EXPECT_TRUE(fs::exists(file));
    }

    // The current thumbnail counts as selected; one taken out with Ctrl is neither, even when
    // it was the current one.
    Click(0);
    // The first Ctrl click adds row 1 and the second takes it out again, leaving row 0 as the only
    // selection.
    Click(1, Qt::LeftButton, Qt::ControlModifier);
    Click(1, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(view_->SelectedRows(), std::vector<int>{0});
    Trigger("removePictures");
    EXPECT_EQ(window_->Gallery().Files(), (std::vector<fs::path>{files[2], files[5]}));
    Click(0);
    QTest::keyClick(view_, Qt::Key_Right, Qt::ControlModifier);  // moves the current one only
    // The current row comes first, then the selected one, and both are removed.
    EXPECT_EQ(view_->SelectedRows(), (std::vector<int>{1, 0}));
    Trigger("removePictures");
    EXPECT_EQ(window_->Gallery().Count(), 0);
}

// Pictures arrive in the order they finish and take their place in the article at once: the
// gallery, and so every export, follows the article; the newest is the one selected.
TEST_F(GalleryPageTest, PicturesTakeTheirPlaceInTheArticle) {
    std::vector<fs::path> files;
    for (int i = 1; i <= 5; ++i) {
        files.push_back(home_ / ("0000" + std::to_string(i) + ".png"));
        QImage(10, 10, QImage::Format_RGB32).save(QString::fromStdString(files.back().string()));
    }
    // Places 1, 0, 2, 4, 3 arrive in that order. Each new picture is selected even when it is
    // inserted before others. In the end the gallery order is the place order.
    for (const std::size_t place : {1, 0, 2, 4, 3}) {
        window_->AddToGallery(files[place], place);
        EXPECT_EQ(window_->Gallery().FileName(view_->SelectedRows().front()), files[place]);
    }
    EXPECT_EQ(window_->Gallery().Files(), files);
}

TEST_F(GalleryPageTest, ThumbnailsFillTheirCells) {
    // A 2:1 blue picture, larger than a cell.
    QImage wide(600, 300, QImage::Format_RGB32);
    wide.fill(QColor(0, 0, 255));
    const fs::path file = home_ / "wide.png";
    wide.save(QString::fromStdString(file.string()));
    // settled is waited for only after the gallery page is shown, so the thumbnail has been drawn
    // before the cell is grabbed.
    QSignalSpy settled(&window_->Gallery(), &GalleryModel::settled);
    Show(file);
    Pages(*window_).setCurrentIndex(static_cast<int>(Page::Gallery));
    ASSERT_TRUE(settled.wait(20000));
    const QRect cell = view_->visualRect(window_->Gallery().index(0));
    const QImage shown = view_->viewport()->grab(cell).toImage();
    // Counts blue pixels along the row at half the thumbnail's height. A scaled 2:1 picture
    // crosses the full width there, so two pixels are allowed for the edges.
    int blue = 0;
    for (int x = 0; x < shown.width(); ++x) {
        blue += shown.pixelColor(x, GalleryView::kThumbnail / 2) == QColor(0, 0, 255);
    }
    EXPECT_GE(blue, GalleryView::kThumbnail - 2) << "drawn across the cell";
}

TEST_F(GalleryPageTest, HintsOpeningAndFolders) {
    const auto files = AddPictures(3);
    // The hint over a thumbnail is its file's full path.
    EXPECT_EQ(view_->HintAt(CentreOf(1)).toStdString(), files[1].string());
    const QRect cell = view_->visualRect(window_->Gallery().index(0));
    // A point 2 px right of cell 0's top right falls in the gap between cells.
    EXPECT_TRUE(view_->HintAt(cell.topRight() + QPoint(2, 10)).isEmpty()) << "a gap has no hint";
    // A double click hands the file to the desktop's opener.
    QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, CentreOf(2));
    EXPECT_EQ(services_.files, std::vector<fs::path>{files[2]});
    Click(2);
    Trigger("openPictureFolder");
    EXPECT_EQ(services_.folders, std::vector<fs::path>{home_.Path()}) << "thumbnail 0's folder";

    // The folder load replaces everything; a cancelled one changes nothing.
    folderAnswer_.reset();
    Trigger("loadPictureFolder");
    EXPECT_EQ(window_->Gallery().Count(), 3);
    const fs::path other = home_ / "other";
    fs::create_directories(other);
    QImage(5, 5, QImage::Format_RGB32).save(QString::fromStdString((other / "x.jpg").string()));
    folderAnswer_ = other;
    Trigger("loadPictureFolder");
    // A folder load replaces the whole gallery and selects its first picture.
    EXPECT_EQ(window_->Gallery().Files(), std::vector<fs::path>{other / "x.jpg"});
    EXPECT_EQ(view_->SelectedRows(), std::vector<int>{0});
}

TEST_F(GalleryPageTest, ExportsRunOffTheWindowAndAskToOpenTheResult) {
    AddPictures(3);
    // Each format runs twice: first with the save dialog cancelled, then to a file with Yes to the
    // question about opening it.
    for (const auto& [caption, file, question] :
         {std::tuple{"exportPdf", home_ / "out.PDF", "合成PDF文件完毕，您是否打开该文件？\n\n"},
          std::tuple{"exportGif", home_ / "out.GIF", "合成GIF文件完毕，您是否打开该文件？\n\n"}}) {
        SCOPED_TRACE(caption);
        saveAnswer_.reset();
        Trigger(caption);
        EXPECT_FALSE(fs::exists(file)) << "cancelled in the dialog";
        saveAnswer_ = file;
        answers_ = {Answer::Yes};
        asked_.clear();
        services_.files.clear();
        // The spy is made before the trigger, so an export that ends quickly is still caught.
        QSignalSpy ended(&Commands(), &GalleryCommands::exportEnded);
        Trigger(caption);
        ASSERT_TRUE(ended.wait(20000));
        EXPECT_GT(fs::file_size(file), 0u);
        EXPECT_EQ(asked_, std::vector<std::string>{question});
        EXPECT_EQ(services_.files, std::vector<fs::path>{file});
    }
    // Two requests per format, the cancelled one first, so indices 0 and 2 are the first requests
    // for PDF and GIF.
    ASSERT_EQ(saveRequests_.size(), 4u);
    EXPECT_EQ(saveRequests_[0].filter, QStringLiteral("PDF Files (*.PDF)"));
    EXPECT_EQ(saveRequests_[0].defaultSuffix, QStringLiteral("PDF"));
    EXPECT_EQ(saveRequests_[2].filter, QStringLiteral("GIF Files (*.GIF)"));
    EXPECT_TRUE(saveRequests_[0].proposedName.isEmpty()) << "no article yet";

    // A target that cannot be written gets the error report, and nothing is opened.
    std::ofstream(home_ / "blocker") << "x";
    // blocker is a file, so no path under it can be created.
    saveAnswer_ = home_ / "blocker" / "out.pdf";
    asked_.clear();
    services_.files.clear();
    QSignalSpy ended(&Commands(), &GalleryCommands::exportEnded);
    Trigger("exportPdf");
    ASSERT_TRUE(ended.wait(20000));
    ASSERT_EQ(asked_.size(), 1u);
    // The error report names the target path, and no file is handed to the opener.
    EXPECT_EQ(asked_[0], "无法写入 " + (home_ / "blocker" / "out.pdf").string() + ".");
    EXPECT_TRUE(services_.files.empty());
}

// A voice clip among the pictures is left out of every export, and said so; a target that is one
// of the pictures is refused and the picture stays.
TEST_F(GalleryPageTest, ExportsLeaveSoundsOutAndNeverWriteOverAPicture) {
    const auto files = AddPictures(2);
    // The .mp3 joins the gallery like a picture, so each export must pass it over.
    std::ofstream(home_ / "voice.mp3") << "ID3 a voice clip";
    Show(home_ / "voice.mp3");
    // Each run answers No to the question about opening, so only the question is recorded.
    const auto run = [&](const char* name) {
        asked_.clear();
        services_.files.clear();
        answers_ = {Answer::No};
        QSignalSpy ended(&Commands(), &GalleryCommands::exportEnded);
        Trigger(name);
        ASSERT_TRUE(ended.wait(20000));
    };
    const std::string note = "已跳过 1 个声音文件。";
    saveAnswer_ = home_ / "out.PDF";
    run("exportPdf");
    EXPECT_EQ(asked_, std::vector<std::string>{"合成PDF文件完毕，您是否打开该文件？\n\n" + note});
    saveAnswer_ = home_ / "out.GIF";
    run("exportGif");
    EXPECT_EQ(asked_, std::vector<std::string>{"合成GIF文件完毕，您是否打开该文件？\n\n" + note});
    // The Word export asks nothing about opening. It shows only the note about the skipped sound
    // and opens the document itself.
    run("exportWordAscending");
    EXPECT_EQ(asked_, std::vector<std::string>{note});
    EXPECT_EQ(services_.files.size(), 1u) << "the document is opened";

    const std::string photo = test::ReadFile(files[0]);
    // The target is the first picture. Both exports refuse it with this message, and the picture's
    // bytes stay unchanged.
    for (const char* name : {"exportPdf", "exportGif"}) {
        saveAnswer_ = files[0];
        run(name);
        ASSERT_EQ(asked_.size(), 1u) << name;
        EXPECT_NE(asked_[0].find("不能保存到要合成的图片上"), std::string::npos) << asked_[0];
        EXPECT_EQ(test::ReadFile(files[0]), photo);
    }
}

TEST_F(GalleryPageTest, WordDocumentsGoWhereTheUserFindsThemAndOverwriteNothing) {
    const auto run = [&](const char* name) {
        asked_.clear();
        services_.files.clear();
        QSignalSpy ended(&Commands(), &GalleryCommands::exportEnded);
        Trigger(name);
        EXPECT_TRUE(ended.wait(20000));
    };
    // Without an article the document lies beside the first picture.
    AddPictures(2);
    // Without an article, the document is named after the folder of the first picture and placed
    // in it.
    const fs::path beside = home_ / (home_.Path().filename().string() + ".docx");
    run("exportWordAscending");
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(services_.files, std::vector<fs::path>{beside});

    // No word processor: the user learns where the file is, and nothing is handed to the opener
    // (which would report success while nothing shows the document).
    services_.hasApplication = false;
    // The question to the desktop comes before any open, so it is recorded even though nothing is
    // opened.
    services_.asked.clear();
    run("exportWordDescending");
    // A second export does not overwrite the first: " (2)" is added before the suffix.
    const fs::path second = home_ / (home_.Path().filename().string() + " (2).docx");
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(services_.asked, std::vector<fs::path>{second}) << "asked before opening";
    EXPECT_TRUE(services_.files.empty());
    EXPECT_EQ(asked_,
              std::vector<std::string>{"创建word对象失败！\n\n文档已保存为：" + second.string()});
    services_.hasApplication = true;

    // An unreadable picture stops with its own message; what came before is still opened.
    std::ofstream(home_ / "bad.png") << "not a picture";
    // bad.png holds text, not a picture. The export still writes " (3)" and opens it, and the
    // message names the file.
    Show(home_ / "bad.png");
    run("exportWordAscending");
    const fs::path third = home_ / (home_.Path().filename().string() + " (3).docx");
    EXPECT_EQ(services_.files, std::vector<fs::path>{third});
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_NE(asked_[0].find("bad.png"), std::string::npos) << asked_[0];

    // After an article it is named after the article, in the article's folder...
    const std::string url =
        server_.AddPage("a", R"(<head><meta property="og:title" content="文章"></head>)");
    // Saving this article sets the article folder and the title "文章" used by the next export.
    Address(*window_).setText(QString::fromStdString(url));
    QSignalSpy finished(&window_->GetSession().Command(), &ArticleCommand::finished);
    window_->DownloadAddress();
    ASSERT_TRUE(finished.wait(20000));
    AddPictures(1);
    run("exportWordAscending");
    const ArticleState& state = window_->GetSession().Command().State();
    // After an article, the document goes into the article's folder, named after the article.
    EXPECT_EQ(services_.files, std::vector<fs::path>{state.articleDir / "文章.docx"});

    // A folder that takes no file (here it is no folder any more: root may write anywhere): the
    // user is told so and chooses where instead, before anything is written.
    const fs::path articleDir = state.articleDir;
    // A file now takes the folder's place, so nothing can be written into it.
    fs::remove_all(articleDir);
    std::ofstream(articleDir) << "in the folder's place";
    saveAnswer_ = home_ / "elsewhere.docx";
    run("exportWordAscending");
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_NE(asked_[0].find("请选择其他保存位置"), std::string::npos) << asked_[0];
    // This is the test's first save request: the user is asked where to save only after the
    // message. The proposed name is still the article's.
    ASSERT_EQ(saveRequests_.size(), 1u);
    EXPECT_EQ(saveRequests_[0].proposedName, QStringLiteral("文章.docx"));
    EXPECT_EQ(services_.files, std::vector<fs::path>{home_ / "elsewhere.docx"});
    // The file in the folder's place is left untouched.
    EXPECT_TRUE(fs::is_regular_file(articleDir));

    // ...unless the user loaded the pictures from a folder of their own.
    const fs::path other = home_ / "other";
    fs::create_directories(other);
    QImage(5, 5, QImage::Format_RGB32).save(QString::fromStdString((other / "x.jpg").string()));
    folderAnswer_ = other;
    Trigger("loadPictureFolder");
    run("exportWordAscending");
    // After a folder load, the document is named after that folder and placed in it.
    EXPECT_EQ(services_.files, std::vector<fs::path>{other / "other.docx"});
}

TEST_F(MainWindowTest, PlacementAndHistorySurviveARestart) {
    {
        // Two history rows, with the newer one added second.
        IniFile history(home_ / "History.ini");
        EXPECT_TRUE(
            DownloadHistory(history).AddHistory("2020/5/1", "older", "/x/older/", "http://a").Ok());
        EXPECT_TRUE(
            DownloadHistory(history).AddHistory("2020/5/2", "newer", "/x/newer/", "http://b").Ok());
        auto window = MakeWindow();
        window->show();
        // Closing writes the placement into setup.ini, under [FormSize].
        window->setGeometry(100, 120, 900, 500);
        ASSERT_TRUE(window->close());
    }
    const std::string saved = test::ReadFile(home_ / "setup.ini");
    EXPECT_NE(saved.find("[FormSize]"), std::string::npos);
    auto window = MakeWindow();
    window->show();
    // normalGeometry gives back the rectangle set before closing.
    EXPECT_EQ(window->normalGeometry(), QRect(100, 120, 900, 500));
    ASSERT_EQ(window->GetSession().History().rowCount(), 2);
    // History lists newest first, so the row added second comes first.
    EXPECT_EQ(window->GetSession().History().Cell(0, DownloadHistory::Title), "newer");
}

TEST_F(MainWindowTest, ClipboardAddressesStartDownloadsOnlyWhenEveryTestPasses) {
    // The page is registered under a path shaped like an article address, which the window
    // requires; "/s/other" below is refused.
    const std::string article = server_.AddPage(
        "/mp.weixin.qq.com/s/article", R"(<head><meta property="og:title" content="t"></head>)");
    struct Case {
        const char* name;
        std::string clipboard;
        bool watching;
        // 0 starts at once, 1 asks first.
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
        {"files moving: it waits", article, true, 0, {}, true, true, false, false},
        {"not an article", server_.Origin() + "/s/other", true, 0, {}, true, false, false, false},
        {"ask, yes", article, true, 1, {Answer::Yes}, true, false, true, true},
        {"ask, no", article, true, 1, {Answer::No}, true, false, false, true},
    };
    // The slow server keeps the downloader busy in the "files moving" case.
    test::TestHttpServer slow(
        [](const test::Request& r) { return test::ServeBytes(r, std::string(2000000, 'x')); },
        {.bytesPerSecond = 100000});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = MakeWindow();
        IniFile setup(home_ / "setup.ini");
        // The settings are written after the window is made but before ClipboardChanged, so the
        // window reads them when the clipboard changes.
        EXPECT_TRUE(setup.WriteBool("Setup", setting::kWatchClipboard, c.watching).Ok());
        EXPECT_TRUE(setup.WriteInteger("Setup", setting::kClipboardAction, c.action).Ok());
        if (c.shown) {
            window->show();
        }
        if (c.busy) {
            window->GetSession().Queue().SetArticleFolder(home_.Path(), "busy");
            window->GetSession().Queue().Add({slow.Url("/v"), "v.mp4"});
        }
        asked_.clear();
        answers_ = c.answers;
        services_.clipboard = c.clipboard;
        // "before" shows whether the address box was touched.
        Address(*window).setText(QStringLiteral("before"));
        // The window is told of the change directly; the desktop's clipboard is read through
        // services_.
        window->ClipboardChanged();
        EXPECT_EQ(window->GetSession().Command().IsRunning(), c.starts);
        EXPECT_EQ(!asked_.empty(), c.asks);
        if (c.asks) {
            EXPECT_EQ(asked_.front(), "有新任务，现在要下载吗？");
        }
        // A waiting address leaves the box to the article at work (none here).
        EXPECT_EQ(window->GetSession().Waiting().Addresses().size(), c.busy ? 1u : 0u);
        // The box shows the article when it starts, is empty when the address waits, and otherwise
        // keeps "before".
        EXPECT_EQ(Address(*window).text().toStdString(),
                  c.starts ? article : (c.busy ? "" : "before"));
        if (c.starts) {
            QSignalSpy finished(&window->GetSession().Command(), &ArticleCommand::finished);
            ASSERT_TRUE(finished.wait(20000));
            // The same address again is the one already handled.
            window->ClipboardChanged();
            // Once handled, the same address in the clipboard starts nothing.
            EXPECT_FALSE(window->GetSession().Command().IsRunning());
        }
        // Stopping all transfers lets the next case's window start idle.
        window->GetSession().Downloader().StopAll();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !window->GetSession().Downloader().IsBusy(); }, 10000));
    }
}

TEST_F(MainWindowTest, TheAutomaticUpdateCheckWaitsForTheSettingsAndTheBusyOverlayThenRunsOnce) {
    // Turns the automatic update check on for this window.
    EXPECT_TRUE(IniFile(home_ / "setup.ini")
                    .WriteBool(setting::kSection, setting::kCheckUpdates, true)
                    .Ok());
    // An article whose page is held back until the test lets it go (then a 404).
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // The page server blocks until released and then answers 404, which is why a message is
    // cleared below.
    test::TestHttpServer slowPage([released](const test::Request&) {
        released.wait();
        return test::Reply{.status = 404, .body = "no"};
    });
    // Releasing only once makes the call safe to repeat. The destructor releases too, so an
    // assertion that returns early never leaves the server's handler waiting.
    struct Release {
        std::promise<void>& promise;
        bool done = false;
        void operator()() {
            if (!done) {
                done = true;
                promise.set_value();
            }
        }
        ~Release() { (*this)(); }
    } letGo{release};
    auto window = MakeWindow();
    // A 1 ms interval makes the timer tick at once and often.
    window->UpdateTimer().setInterval(1);
    QSignalSpy ticks(&window->UpdateTimer(), &QTimer::timeout);
    QSignalSpy checked(&window->Updates(), &UpdateCheck::finished);
    // Waits for count more ticks beyond those already seen.
    const auto waitForTicks = [&ticks](int count) {
        count += static_cast<int>(ticks.count());
        while (ticks.count() < count) {
            ASSERT_TRUE(ticks.wait(10000));
        }
    };

    window->show();
    Address(*window).setText(QString::fromStdString(slowPage.Url("/s/slow")));
    window->DownloadAddress();
    ASSERT_TRUE(window->GetSession().Command().IsReading());
    EXPECT_TRUE(Find<QWidget>(*window, "busyOverlay").isVisible());
    waitForTicks(3);
    EXPECT_EQ(updateChecks_, 0) << "not while the busy overlay shows";

    // The article ends while the settings dialog is open.
    QSignalSpy finished(&window->GetSession().Command(), &ArticleCommand::finished);
    // The single shot runs inside OpenSettings' modal loop. Closing the active modal widget is
    // what lets OpenSettings return.
    QTimer::singleShot(0, window.get(), [&] {
        letGo();
        ASSERT_TRUE(finished.wait(30000));
        asked_.clear();  // the 404
        waitForTicks(3);
        EXPECT_EQ(updateChecks_, 0) << "not while the settings dialog is open";
        ASSERT_NE(QApplication::activeModalWidget(), nullptr);
        QApplication::activeModalWidget()->close();
    });
    window->OpenSettings(0);
    // The check runs only after the dialog closes, once, and then the timer stops.
    ASSERT_TRUE(checked.wait(30000));
    EXPECT_EQ(updateChecks_, 1);
    EXPECT_FALSE(window->UpdateTimer().isActive());
    EXPECT_TRUE(asked_.empty()) << "the automatic check says nothing when up to date";

    // Once per program start: restored from the task bar, the window asks nothing again.
    window->showMinimized();
    // Restoring the window after a minimise does not start the timer again.
    window->showNormal();
    EXPECT_FALSE(window->UpdateTimer().isActive());
}

// "在线升级..." while the automatic check is on its way: that check's answer is said.
TEST_F(MainWindowTest, TheManualCheckDuringTheAutomaticOneSaysItsAnswer) {
    auto window = MakeWindow();
    QSignalSpy checked(&window->Updates(), &UpdateCheck::finished);
    // The manual Run(true) comes while the automatic Run(false) is still on its way. One request
    // serves both, and its answer is said once.
    window->Updates().Run(false);
    window->Updates().Run(true);
    ASSERT_TRUE(checked.wait(30000));
    EXPECT_EQ(updateChecks_, 1) << "one request";
    EXPECT_EQ(asked_, std::vector<std::string>{"当前是最新版本，无需升级！"});
}

// The settings dialog's check says it is checking, and its button then stops it without a word.
TEST_F(MainWindowTest, TheSettingsUpdateCheckShowsItIsCheckingAndCanBeCancelled) {
    // Setting updateHold_ makes the update server hold its answer until this promise is fulfilled.
    // The local struct fulfils it at scope end, so the server is never left waiting.
    std::promise<void> answer;
    updateHold_ = answer.get_future().share();
    struct Answer {
        std::promise<void>& promise;
        ~Answer() { promise.set_value(); }
    } answerAtTheEnd{answer};
    auto window = MakeWindow();
    QSignalSpy checked(&window->Updates(), &UpdateCheck::finished);
    // Runs inside OpenSettings' modal loop.
    QTimer::singleShot(0, window.get(), [&] {
        auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Close shuts the dialog on every way out of the lambda, including a failed ASSERT, so
        // OpenSettings returns.
        struct Close {
            QDialog* dialog;
            ~Close() { dialog->close(); }
        } close{dialog};
        dialog->UpdateButton().click();
        EXPECT_EQ(dialog->UpdateStatus().text(), QStringLiteral("正在检查新版本，请稍候…"));
        EXPECT_EQ(dialog->UpdateButton().text(), QStringLiteral("取消检查"));
        // Waits until the request has reached the server, so the next click cancels a check that
        // is really under way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return updateChecks_ > 0; }, 20000));
        dialog->UpdateButton().click();
        ASSERT_TRUE(checked.wait(20000));
        EXPECT_TRUE(dialog->UpdateStatus().text().isEmpty());
        EXPECT_EQ(dialog->UpdateButton().text(), QStringLiteral("在线升级..."));
    });
    window->OpenSettings(SettingsDialog::SettingsPage);
    // The cancelled check still ends with finished exactly once.
    EXPECT_EQ(checked.count(), 1);
    EXPECT_TRUE(asked_.empty()) << "a cancelled check says nothing";
}

// A page that does not come can be given up with Esc or the overlay's button; the status bar
// says so, and forgets it as soon as the next article starts.
TEST_F(MainWindowTest, EscOrTheOverlaysButtonGivesUpAnArticleBeingRead) {
    // The header is held for five minutes, so only giving up ends these reads.
    test::TestHttpServer silent([](const test::Request&) {
        return test::Reply{.body = "<p>", .headerDelay = std::chrono::minutes(5)};
    });
    // Unpaced: the second address is read at once.
    ASSERT_TRUE(IniFile(home_ / "setup.ini")
                    .WriteSection(setting::kSection, {{setting::kArticlePace, "0"}})
                    .Ok());
    auto window = MakeWindow();
    window->show();
    // The window must be active for the Esc key to reach it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ArticleCommand& command = window->GetSession().Command();
    QWidget& overlay = Find<QWidget>(*window, "busyOverlay");
    const QLabel& report = Find<QLabel>(*window, "articleReport");
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Esc" : "the button");
        QSignalSpy ended(&window->GetSession().Outcome(), &ArticleOutcome::ended);
        // Two different paths, so the second address is not taken for the one already handled.
        Address(*window).setText(QString::fromStdString(silent.Url(byKey ? "/s/a" : "/s/b")));
        window->DownloadAddress();
        EXPECT_TRUE(report.text().isEmpty()) << "the last article's words are gone";
        ASSERT_TRUE(overlay.isVisible());
        if (byKey) {
            QTest::keyClick(&Address(*window), Qt::Key_Escape);
        } else {
            overlay.findChild<QPushButton*>(QStringLiteral("cancelReading"))->click();
        }
        ASSERT_TRUE(ended.wait(20000));
        EXPECT_FALSE(command.IsRunning());
        EXPECT_FALSE(overlay.isVisible());
        // The report states that nothing was saved because reading was cancelled.
        EXPECT_EQ(report.text(), QStringLiteral("没有保存：已取消读取文章"));
        // The line hears of the end after the window (a click cannot come sooner).
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->GetSession().Waiting().Idle(); }, 5000));
    }
    EXPECT_TRUE(asked_.empty());
    // Once no article is being read, the cancel action is off again.
    EXPECT_FALSE(Find<QAction>(*window, "cancelReading").isEnabled())
        << "Esc is free for the window's other uses again";
}

// The download list's menu acts on the file under the mouse and on the whole article.
TEST_F(MainWindowTest, TheDownloadListMenuOpensCopiesRetriesAndStops) {
    // 100000 bytes dripped at 2000 bytes per second take about 50 s, so the file is still
    // downloading while the menu is used.
    test::TestHttpServer slow([](const test::Request&) {
        return test::Reply{.body = std::string(100000, 'x'), .dripBytesPerSecond = 2000};
    });
    auto window = MakeWindow();
    window->show();
    const std::string image = slow.Url("/a?wx_fmt=jpeg");
    const std::string url = server_.AddPage(
        "slow",
        R"(<head><meta property="og:title" content="慢"></head><img data-src=")" + image + R"(">)");
    QSignalSpy finished(&window->GetSession().Command(), &ArticleCommand::finished);
    Address(*window).setText(QString::fromStdString(url));
    window->DownloadAddress();
    // The article command finishes once the page is read, while its picture is still downloading;
    // that is why retry is off below.
    ASSERT_TRUE(finished.wait(20000));
    MultiDownloader& downloader = window->GetSession().Downloader();
    DownloadListModel& list = window->DownloadList();
    ASSERT_EQ(list.rowCount(), 1);
    auto& view = Find<DownloadListView>(*window, "downloadList");
    // Fills the menu for row 0, checks the action's enabled state, then triggers it.
    const auto act = [&](const char* name, bool enabled) {
        QMenu menu;
        view.FillMenu(menu, 0);
        QAction* action = menu.findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->isEnabled(), enabled) << name;
        action->trigger();
    };

    act("copyDownloadAddress", true);
    EXPECT_EQ(services_.clipboard, image);
    act("retryDownload", false);
    act("stopAllDownloads", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !downloader.IsBusy(); }, 20000));
    EXPECT_EQ(list.Cell(0, DownloadListModel::Status), "Stopped");
    act("openDownloadedFile", false);
    act("openDownloadFolder", true);
    const fs::path file = list.Cell(0, DownloadListModel::LocalFile);
    EXPECT_EQ(services_.folders.back(), file.parent_path());
    // A stopped item can be retried, which makes the downloader busy again.
    act("retryDownload", true);
    EXPECT_TRUE(downloader.IsBusy());

    // No row under the mouse: only what concerns the whole article.
    QMenu menu;
    // Row -1 means no row under the mouse. Only the actions whose names end in "AllDownloads" stay
    // on.
    view.FillMenu(menu, -1);
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator()) {
            const bool whole = action->objectName().endsWith(QStringLiteral("AllDownloads"));
            EXPECT_EQ(action->isEnabled(), whole) << action->objectName().toStdString();
        }
    }
}

// At the window's first size every column of the history is in sight.
TEST_F(MainWindowTest, EveryHistoryColumnFitsTheWindow) {
    auto window = MakeWindow();
    window->show();
    window->ShowPage(Page::History);
    auto& view = Find<QTableView>(*window, "historyList");
    const QHeaderView& header = *view.horizontalHeader();
    // Files is the last column; its right edge must lie within the viewport.
    const int last = DownloadHistory::Files;
    EXPECT_LE(header.sectionViewportPosition(last) + header.sectionSize(last),
              view.viewport()->width());
    EXPECT_GT(header.sectionSize(DownloadHistory::Title), 150) << "the texts get the room";
}

TEST_F(MainWindowTest, AnAddressGivenWhileAnArticleIsAtWorkWaitsItsTurn) {
    auto window = MakeWindow();
    window->show();
    const auto page = [this](const std::string& name) {
        return server_.AddPage(name, "<head><meta property=\"og:title\" content=\"" + name +
                                         "\"></head><img "
                                         "data-src=\"https://mmbiz.qpic.cn/" +
                                         name + "/a?wx_fmt=jpeg\">");
    };
    const std::string first = page("first");
    const std::string second = page("second");
    QSignalSpy ended(&window->GetSession().Outcome(), &ArticleOutcome::ended);
    const QLabel& waiting = Find<QLabel>(*window, "waitingArticles");

    Address(*window).setText(QString::fromStdString(first));
    window->DownloadAddress();
    // The second address twice and the first once more: the repeat and the article at work are
    // both left out.
    for (const std::string& address : {second, second, first}) {
        Address(*window).setText(QString::fromStdString(address));
        window->DownloadAddress();
    }
    EXPECT_EQ(window->GetSession().Waiting().Addresses(), std::deque<std::string>{second})
        << "once, and never the article at work";
    EXPECT_EQ(Address(*window).text().toStdString(), first) << "the box shows what is saved";
    EXPECT_FALSE(waiting.isHidden());
    // The label counts the waiting articles, and its tooltip lists their addresses.
    EXPECT_EQ(waiting.text(), QStringLiteral("等候下载：1 篇"));
    EXPECT_EQ(waiting.toolTip().toStdString(), second);

    while (ended.count() < 2) {
        ASSERT_TRUE(ended.wait(20000));
    }
    EXPECT_TRUE(window->GetSession().Waiting().Addresses().empty());
    EXPECT_TRUE(waiting.isHidden());
    EXPECT_EQ(Address(*window).text().toStdString(), second);
    EXPECT_EQ(window->GetSession().History().rowCount(), 2);
    // The second article, saved last, heads the history with one file.
    EXPECT_EQ(window->GetSession().History().Cell(0, DownloadHistory::Title), "second");
    EXPECT_EQ(window->GetSession().History().Cell(0, DownloadHistory::Files), "1");
}

// A long list: what the last run left is offered at the start, a pasted block and a dropped list
// file queue all their addresses (each article once), the reads wait their turn with a countdown
// that "现在读取" ends, and the file that keeps the line is empty once all are saved.
TEST_F(MainWindowTest, ALongListIsOfferedAgainQueuedFromPasteAndDropAndPaced) {
    const auto page = [this](const std::string& name) {
        return server_.AddPage(
            name, "<head><meta property=\"og:title\" content=\"" + name + "\"></head>");
    };
    const std::string a = page("a"), b = page("b"), c = page("c"), d = page("d");
    const fs::path kept = home_ / "Waiting.txt";
    // The kept list from an earlier run holds a, so the window offers to continue with it.
    std::ofstream(kept) << a << "\n";
    ASSERT_TRUE(IniFile(home_ / "setup.ini")
                    .WriteSection(setting::kSection, {{setting::kArticlePace, "600"}})
                    .Ok());
    answers_ = {Answer::Yes};
    auto window = MakeWindow();
    QSignalSpy ended(&window->GetSession().Outcome(), &ArticleOutcome::ended);
    window->show();
    // The offer comes only after show, and Yes starts a at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked_.empty(); }, 5000));
    EXPECT_EQ(asked_, std::vector<std::string>{"上次还有 1 篇没有保存，继续吗？"});
    EXPECT_EQ(window->GetSession().Command().State().articleUrl, a);

    // A pasted block with b, c and b again, split by a newline and a space, queues b and c once
    // each.
    Address(*window).setText(QString::fromStdString(b + "\n" + c + " " + b));
    window->DownloadAddress();
    const fs::path list = home_ / "list.txt";
    // The dropped list file has a comment line and repeats c, so only d is new.
    std::ofstream(list) << "# more\n" << c << "\n" << d << "\n";
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(list.string()))});
    // The drag enter must be accepted before the drop is taken.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_EQ(window->GetSession().Waiting().Addresses(), (std::deque<std::string>{b, c, d}));
    // The kept file lists the article at work first, then the waiting ones in order.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return test::ReadFile(kept) == a + "\n" + b + "\n" + c + "\n" + d + "\n"; }, 5000))
        << test::ReadFile(kept);

    const QLabel& waiting = Find<QLabel>(*window, "waitingArticles");
    auto& retry = Find<QAbstractButton>(*window, "retryNow");
    // After each of the first three articles the countdown shows, and "现在读取" skips the wait.
    for (int saved = 1; saved <= 4; ++saved) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() >= saved; }, 20000)) << saved;
        if (saved < 4) {
            // The next read waits its time (here ten minutes on average), counted down.
            ASSERT_TRUE(QTest::qWaitFor([&] { return retry.isVisible(); }, 5000)) << saved;
            EXPECT_TRUE(waiting.text().contains(QStringLiteral("秒后读取"))) << saved;
            retry.click();
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->GetSession().Waiting().Idle(); }, 5000));
    EXPECT_EQ(window->GetSession().History().rowCount(), 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::ReadFile(kept).empty(); }, 5000));
    EXPECT_TRUE(retry.isHidden());
}

// The forms chosen in the settings are written beside every article saved; the history's menu
// converts the selected articles into one book, opens it or shows its folder, copies and opens
// their addresses and saves them again.
TEST_F(MainWindowTest, SavedArticlesAreWrittenInTheChosenFormsAndTheHistoryConvertsThem) {
    // Markdown is chosen as the saved form, and no pace is set, so the two articles are read one
    // after the other without a wait.
    ASSERT_TRUE(IniFile(home_ / "setup.ini")
                    .WriteSection(setting::kSection,
                                  {{setting::kSavedForms, "md"}, {setting::kArticlePace, "0"}})
                    .Ok());
    auto window = MakeWindow();
    window->show();
    const auto page = [this](const std::string& name) {
        return server_.AddPage(name, "<head><meta property=\"og:title\" content=\"" + name +
                                         "\"></head><div id=\"js_content\"><p>" + name +
                                         " 的正文</p><img data-src=\"https://mmbiz.qpic.cn/" +
                                         name + "/a?wx_fmt=jpeg\"></div>");
    };
    const std::string first = page("first");
    const std::string second = page("second");
    Session& session = window->GetSession();
    // settled fires once per article when its forms are written.
    QSignalSpy settled(&session.Forms(), &SavedForms::settled);
    for (const std::string& address : {first, second}) {
        Address(*window).setText(QString::fromStdString(address));
        window->DownloadAddress();
    }
    while (settled.count() < 2) {
        ASSERT_TRUE(settled.wait(30000));
    }
    const fs::path root = session.Command().DownloadRoot();
    for (const char* name : {"first", "second"}) {
        // The markdown lies in the article's folder, named after the article.
        const fs::path markdown = root / name / (std::string(name) + ".md");
        ASSERT_TRUE(fs::exists(markdown)) << name;
        EXPECT_NE(test::ReadFile(markdown).find(std::string(name) + " 的正文"), std::string::npos);
    }

    // Both rows, newest first, as the list shows them.
    auto& list = Find<QTableView>(*window, "historyList");
    list.selectAll();
    auto& commands = Find<HistoryCommands>(*window, "historyCommands");
    QMenu menu;
    commands.FillMenu(menu);
    const auto action = [&](const char* name) -> QAction& { return Find<QAction>(*window, name); };
    for (const char* name : {"convertMarkdown", "convertEpub", "convertPdf", "openArticleFolder",
                             "copyArticleAddress", "openOriginalArticle", "saveArticleAgain"}) {
        EXPECT_TRUE(menu.actions().contains(&action(name))) << name;
        EXPECT_TRUE(action(name).isEnabled()) << name;
    }
    services_.files.clear();
    services_.folders.clear();  // the article folders opened when their files were done
    QSignalSpy converted(&commands, &HistoryCommands::convertEnded);
    action("convertEpub").trigger();
    ASSERT_TRUE(converted.wait(30000));
    // The book is named after the newest selected title plus the count: "second 等 2 篇".
    const fs::path book = root / "second 等 2 篇.epub";
    EXPECT_TRUE(fs::exists(book));
    EXPECT_EQ(services_.files, std::vector<fs::path>{book}) << "opened";
    // With no application for the file, the PDF is not opened; its folder is shown instead.
    services_.hasApplication = false;
    action("convertPdf").trigger();
    ASSERT_TRUE(converted.wait(30000));
    EXPECT_TRUE(fs::exists(root / "second 等 2 篇.pdf"));
    EXPECT_TRUE(test::PassesQpdfCheck(root / "second 等 2 篇.pdf"));
    EXPECT_EQ(services_.folders, std::vector<fs::path>{root}) << "nothing shows it: its folder";
    EXPECT_TRUE(asked_.empty()) << asked_.front();

    action("copyArticleAddress").trigger();
    // Addresses are copied and opened in list order, newest first.
    EXPECT_EQ(services_.clipboard, second + "\n" + first);
    action("openOriginalArticle").trigger();
    EXPECT_EQ(services_.urls, (std::vector<std::string>{second, first}));

    // Saved again, one after the other, in the order of the list.
    QSignalSpy ended(&session.Outcome(), &ArticleOutcome::ended);
    action("saveArticleAgain").trigger();
    // The second article starts at once, and only the first waits.
    EXPECT_EQ(session.Waiting().Addresses(), std::deque<std::string>{first});
    while (ended.count() < 2) {
        ASSERT_TRUE(ended.wait(30000));
    }
    // Saved again, the first now heads the history.
    EXPECT_EQ(session.History().Cell(0, DownloadHistory::Title), "first");
    EXPECT_EQ(session.History().Cell(1, DownloadHistory::Title), "second");

    // An article whose folder is gone converts no more.
    while (settled.count() < 4) {
        ASSERT_TRUE(settled.wait(30000));
    }
    // Removing the second article's folder turns off conversion and folder opening for the
    // selection, while copying addresses still works.
    fs::remove_all(root / "second");
    list.selectAll();
    QMenu again;
    commands.FillMenu(again);
    EXPECT_FALSE(action("convertEpub").isEnabled());
    EXPECT_FALSE(action("openArticleFolder").isEnabled());
    EXPECT_TRUE(action("copyArticleAddress").isEnabled());
}

// Cancel in the progress dialog of a PDF of many saved articles: the work stops before the book is
// done, no file is left of it (no book, no temporary or part file), nothing is opened or said,
// and the window converts again as before.
TEST_F(MainWindowTest, CancellingAHistoryConversionLeavesNoFileAndTheWindowWorks) {
    // The real pages in turn, each article its own title: far more work than a click takes.
    const fs::path root = home_ / "articles";
    // 60 articles make the conversion last far longer than the cancel click takes.
    constexpr int kArticles = 60;
    {
        IniFile file(home_ / "History.ini");
        DownloadHistory history(file);
        const auto& fixtures = test::FixtureArticles();
        for (int i = 0; i < kArticles; ++i) {
            const std::string title = "文章 " + std::to_string(100 + i);
            // Each page is saved under root with its own title, cycling through the fixture
            // articles.
            const fs::path folder = test::SaveFixturePage(
                root,
                WeChatFixtureServer::WithTitle(
                    WeChatFixtureServer::Fixture(
                        fixtures[static_cast<std::size_t>(i) % fixtures.size()]),
                    title),
                title);
            // History rows are written directly, each pointing at its saved folder.
            ASSERT_TRUE(history
                            .AddHistory("2024/5/1 9:00:00", title, folder.string() + "/",
                                        "https://mp.weixin.qq.com/s/" + std::to_string(i))
                            .Ok());
        }
    }
    auto window = MakeWindow();
    window->show();
    auto& list = Find<QTableView>(*window, "historyList");
    auto& commands = Find<HistoryCommands>(*window, "historyCommands");
    ASSERT_EQ(list.model()->rowCount(), kArticles);
    list.selectAll();
    QMenu menu;
    commands.FillMenu(menu);
    QSignalSpy ended(&commands, &HistoryCommands::convertEnded);
    Find<QAction>(*window, "convertPdf").trigger();
    // QPointer becomes null when the dialog is deleted, so the waits below can see it go.
    QPointer<QProgressDialog> dialog = window->findChild<QProgressDialog*>();
    ASSERT_TRUE(dialog);
    // Once the first article is in the book, as the dialog shows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || dialog->value() >= 1; }, 30000));
    // If the dialog has already gone, the conversion ended before cancel could be tried, and the
    // test cannot go on.
    ASSERT_TRUE(dialog) << "the conversion ended before it could be cancelled";
    ASSERT_TRUE(ended.isEmpty());
    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_FALSE(commands.IsConverting());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; })) << "the dialog goes";
    EXPECT_TRUE(asked_.empty()) << asked_.front();
    EXPECT_TRUE(services_.files.empty());
    EXPECT_TRUE(services_.folders.empty());
    // Article folders are directories and are skipped, so only a book, temporary or part file
    // would be listed.
    const auto filesIn = [](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_directory()) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    };
    EXPECT_EQ(filesIn(root), std::vector<std::string>{}) << "no book, no temporary or part file";

    // The window goes on as before: the menu offers the conversions again, and they run.
    list.clearSelection();
    // Rows 0 and 1 are the two newest articles.
    list.selectionModel()->select(list.model()->index(0, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list.selectionModel()->select(list.model()->index(1, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QMenu again;
    commands.FillMenu(again);
    EXPECT_TRUE(Find<QAction>(*window, "convertPdf").isEnabled());
    Find<QAction>(*window, "convertPdf").trigger();
    ASSERT_TRUE(ended.wait(30000));
    // The newest title is "文章 159" (100 + 60 - 1), so the book is named after it.
    const fs::path book = root / ("文章 " + std::to_string(100 + kArticles - 1) + " 等 2 篇.pdf");
    EXPECT_EQ(filesIn(root), std::vector<std::string>{book.filename().string()});
    EXPECT_TRUE(test::PassesQpdfCheck(book));
    EXPECT_EQ(services_.files, std::vector<fs::path>{book}) << "opened";
    EXPECT_TRUE(asked_.empty()) << asked_.front();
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
    // An address without a scheme is not offered for pasting. An http address is shown in
    // brackets. Copy is on only when the box holds text.
    const std::vector<Case> cases = {
        {"mp.weixin.qq.com/s/x", QString(), QStringLiteral("粘贴并下载..."), false, false},
        {"http://example.com/a", QStringLiteral("x"),
         QStringLiteral("粘贴并下载[http://example.com/a]"), true, true},
        {"", QStringLiteral("x"), QStringLiteral("粘贴并下载..."), false, true},
    };
    for (const auto& c : cases) {
        services_.clipboard = c.clipboard;
        Address(*window).setText(c.box);
        QMenu menu;
        window->FillAddressMenu(menu);
        const auto actions = menu.actions();
        ASSERT_EQ(actions.size(), 3);
        EXPECT_EQ(actions[0]->text(), c.paste);
        EXPECT_EQ(actions[0]->isEnabled(), c.pasteEnabled);
        EXPECT_EQ(actions[2]->text(), QStringLiteral("复制"));
        EXPECT_EQ(actions[2]->isEnabled(), c.copyEnabled);
    }
    Address(*window).setText(QStringLiteral("copied text"));
    QMenu menu;
    window->FillAddressMenu(menu);
    // Triggering copy puts the box's text on the clipboard.
    menu.actions()[2]->trigger();
    EXPECT_EQ(services_.clipboard, "copied text");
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
    // Offscreen lets both copies start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOVRIN_HOME"), QString::fromStdString(home.Path().string()));
    // The runtime folder is where the first copy places its socket file.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.Path().string()));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(TOVRIN_EXE), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first copy is registered once its socket is there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The second start is made only after this socket file exists.
            return std::filesystem::exists(runtime / "{CAF49888-AF4E-4FDE-8797-51D5AEB5EEEF}.sock");
        },
        20000));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TOVRIN_EXE), {});
    // The second copy must end by itself within 20 s with exit code 0, while the first keeps
    // running.
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // Terminating the first copy ends the test; its home still holds the Tovrin folder it created.
    first.terminate();
    first.waitForFinished(10000);
    EXPECT_TRUE(std::filesystem::is_directory(home / "Tovrin"));
}

}  // namespace
}  // namespace tovrin
