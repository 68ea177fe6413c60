/*
 * Tests the download queue and its list model against a local HTTP server. The first test covers
 * how PlaceFile picks a folder and a priority from a file name. The others cover how queued
 * entries are saved under the article folder and reported to a recording desktop, and how
 * failures, settings and the list's own actions change the drain. The fixture builds one
 * MultiDownloader, a DownloadQueue over it and a DownloadListModel over the queue. Each test adds
 * entries to the queue, then reads the outcome from the model's cells, the files on disk and the
 * recorded desktop calls.
 */
#include "queue/download_list_model.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/settings_keys.h"
#include "support/recording_desktop.h"
#include "support/test_files.h"
#include "support/test_http_server.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::RecordingDesktop;
using test::Reply;
using test::Request;
using test::ServeBytes;
using test::TestHttpServer;

// The cases show the match is a substring anywhere in the name, regardless of case ("x.MP3"). When
// two kinds appear, audio wins over video ("a.mp3.mp4") and video wins over image
// ("clip.mp4.jpg"). Only the video rows get the Lower priority.
TEST(PlaceFile, ChoosesFolderAndPriorityBySubstring) {
    struct Case {
        const char* name;
        const char* folder;
        DownloadPriority priority;
    };
    const Case cases[] = {
        {"a.jpg", "Images", DownloadPriority::Higher},
        {"x.MP3", "Musics", DownloadPriority::Higher},
        {"x.mp3", "Musics", DownloadPriority::Higher},
        {"song.m4a", "Musics", DownloadPriority::Higher},
        {"v.p201.1.mp4", "Videos", DownloadPriority::Lower},
        {"clip.mp4.jpg", "Videos", DownloadPriority::Lower},
        {"a.mp3.mp4", "Musics", DownloadPriority::Higher},
    };
    for (const auto& c : cases) {
        const FilePlacement placement = PlaceFile(c.name);
        // Streaming c.name into each expectation makes a failure name the case it came from.
        EXPECT_STREQ(placement.folder, c.folder) << c.name;
        EXPECT_EQ(placement.priority, c.priority) << c.name;
    }
}

class DownloadQueueTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureCoreApplication(); }

    // Every expected path below lies under root_/"文章", which Article() rebuilds, so this folder
    // must be set before any Add.
    void SetUp() override { queue_.SetArticleFolder(root_.Path(), "文章"); }

    // Each retry waits 5 ms with a 5 ms cap and gives up after 2 tries. A 404 therefore ends as
    // Failed in milliseconds rather than after a real back-off.
    static DownloaderOptions Options() {
        DownloaderOptions options;
        options.retry.delay = std::chrono::milliseconds(5);
        options.retry.delayCap = std::chrono::milliseconds(5);
        options.retry.tries = 2;
        return options;
    }

    // Both conditions are needed: rows can reach the count while the downloader is still winding
    // down. qWaitFor returns false after 20000 ms, and callers ASSERT on it.
    bool WaitForRows(int rows) {
        return QTest::qWaitFor([&] { return list_.rowCount() == rows && !downloader_.IsBusy(); },
                               20000);
    }

    void Add(const std::string& url, const std::string& name) {
        queue_.Add(MakeQueueEntry(url, name));
    }

    fs::path Article() const { return root_ / "文章"; }

    // Members are built in declaration order. setup_ needs root_. queue_ takes the downloader_,
    // setup_ and desktop_ built above it, and list_ takes queue_. Reordering these would hand out
    // references to members not yet constructed.
    test::TempFolder root_;
    IniFile setup_{root_ / "setup.ini"};
    RecordingDesktop desktop_;
    MultiDownloader downloader_{Options()};
    DownloadQueue queue_{downloader_, setup_, desktop_};
    DownloadListModel list_{queue_, desktop_};
};

TEST_F(DownloadQueueTest, EntriesLandInTheirFoldersAndTheQueueDrainsOnce) {
    TestHttpServer server([](const Request& r) { return ServeBytes(r, "bytes of " + r.path); });
    int n = 0;
    // n gives each entry its own path, /0 to /4, so each body reads "bytes of /n" and differs from
    // the others.
    for (const char* name : {"00001.jpeg", "song.mp3", "clip.mp4", "X.MP4", "two|bars.png"}) {
        Add(server.Url("/" + std::to_string(n++)), name);
    }
    // Rows appear as soon as Add returns, before any byte is transferred, and the LocalFile cell
    // already holds the path the item will be saved to.
    EXPECT_EQ(list_.rowCount(), 5);
    EXPECT_EQ(list_.Cell(0, DownloadListModel::Url), server.Url("/0"));
    EXPECT_EQ(list_.Cell(0, DownloadListModel::LocalFile),
              (Article() / "Images" / "00001.jpeg").string());
    // A finished item leaves the list, so zero rows with an idle downloader means every one of the
    // five was saved.
    ASSERT_TRUE(WaitForRows(0));

    EXPECT_TRUE(fs::exists(Article() / "Images" / "00001.jpeg"));
    EXPECT_TRUE(fs::exists(Article() / "Musics" / "song.mp3"));
    EXPECT_TRUE(fs::exists(Article() / "Videos" / "clip.mp4"));
    EXPECT_TRUE(fs::exists(Article() / "Videos" / "X.MP4"));
    // The '|' in the name is kept as is in the saved file name.
    EXPECT_TRUE(fs::exists(Article() / "Images" / "two|bars.png"));
    // Everything but the path holding a lower-case "mp4" joins the gallery.
    EXPECT_EQ(desktop_.gallery.size(), 4u);
    EXPECT_EQ(std::count(desktop_.gallery.begin(), desktop_.gallery.end(),
                         Article() / "Videos" / "clip.mp4"),
              0);
    // One page switch, one sound and one folder open across all five items: the queue reports its
    // drain once, not once per file.
    EXPECT_EQ(desktop_.pages, std::vector<Page>{Page::Gallery});
    EXPECT_EQ(desktop_.sounds, std::vector<std::string>{"loadok"});
    EXPECT_EQ(desktop_.folders, std::vector<fs::path>{Article()});
}

// Files finish in any order; each joins the gallery with its place in the article: the order its
// entry was queued, a file saved whole before included.
TEST_F(DownloadQueueTest, FinishedFilesJoinTheGalleryAtTheirPlaceInTheArticle) {
    // /1 gets a 300 ms header delay while the others answer at once, so arrival order differs from
    // queue order.
    TestHttpServer server([](const Request& r) {
        Reply reply = ServeBytes(r, "bytes of " + r.path);
        if (r.path == "/1") {
            reply.headerDelay = std::chrono::milliseconds(300);  // the first one finishes last
        }
        return reply;
    });
    // A whole 1 × 1 PNG an earlier run saved: it joins the gallery as soon as it is queued.
    const std::string png(
        "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde"
        "\0\0\0\x0cIDATx\x9c\x63\xf8\xcf\xc0\0\0\x03\x01\x01\0\xc9\xfe\x92\xef"
        "\0\0\0\0IEND\xae\x42\x60\x82",
        69);
    // This writes 00003.png before it is queued, so its entry finds the file already saved and
    // needs no download.
    fs::create_directories(Article() / "Images");
    std::ofstream(Article() / "Images" / "00003.png", std::ios::binary) << png;
    const std::vector<std::string> names = {"00001.jpeg", "00002.jpeg", "00003.png", "00004.jpeg",
                                            "voice.mp3"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        Add(server.Url("/" + std::to_string(i + 1)), names[i]);
    }
    ASSERT_TRUE(WaitForRows(0));
    // All five reach the gallery, including the one that never went through the downloader.
    ASSERT_EQ(desktop_.gallery.size(), names.size());
    // galleryPlaces[i] is the place recorded with the i-th arrival. For example, if 00001.jpeg
    // arrives fifth, galleryPlaces[4] must be 0, and names[0] is 00001.jpeg.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t place = desktop_.galleryPlaces[i];
        ASSERT_LT(place, names.size());
        EXPECT_EQ(desktop_.gallery[i].filename(), names[place]) << "arrival " << i;
    }
    EXPECT_EQ(desktop_.gallery.back().filename(), "00001.jpeg") << "arrived last";
}

TEST_F(DownloadQueueTest, FailedItemKeepsItsRowAndHoldsBackTheDrain) {
    TestHttpServer server([](const Request& r) {
        // Only /missing fails, and with two tries it is still marked failed after its last
        // attempt.
        return r.path == "/missing" ? Reply{.status = 404} : ServeBytes(r, "image");
    });
    Add(server.Url("/missing"), "00001.jpeg");
    Add(server.Url("/fine"), "00002.jpeg");
    // One row stays: the failed one keeps its row while the successful one leaves.
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(list_.Cell(0, DownloadListModel::Url), server.Url("/missing"));
    EXPECT_EQ(list_.Cell(0, DownloadListModel::Status), "Failed");
    // The action cell goes back to kDownloadLink, so a click offers to start the failed item
    // again.
    EXPECT_EQ(list_.Cell(0, DownloadListModel::Action), kDownloadLink);
    // No sound and no folder open: a drain that leaves a failed row is not reported.
    EXPECT_TRUE(desktop_.sounds.empty());
    EXPECT_TRUE(desktop_.folders.empty());
    // The Number column counts from 1 for the first row.
    EXPECT_EQ(list_.data(list_.index(0, DownloadListModel::Number), Qt::DisplayRole), 1);

    // ClearQueue empties the queue, the model and the downloader's count together.
    queue_.ClearQueue();
    EXPECT_EQ(list_.rowCount(), 0);
    EXPECT_TRUE(queue_.Items().empty());
    EXPECT_EQ(downloader_.Count(), 0u);
}

TEST_F(DownloadQueueTest, SettingsAndTheBusyOverlayShapeTheDrain) {
    TestHttpServer server([](const Request& r) { return ServeBytes(r, "image"); });
    // Sound off explains why no sound is recorded after the second drain. With one connection, the
    // item is fetched as a single request.
    EXPECT_TRUE(setup_.WriteBool(setting::kSection, setting::kSound, false).Ok());
    EXPECT_TRUE(setup_.WriteInteger(setting::kSection, setting::kConnections, 1).Ok());
    queue_.DeferDrain(true);  // an article is still being read
    Add(server.Url("/a"), "00001.jpeg");
    ASSERT_TRUE(WaitForRows(0));
    EXPECT_TRUE(desktop_.pages.empty());
    // A single connection asks for the whole file from byte 0, shown by the "bytes=0-" range of
    // the first request.
    EXPECT_EQ(server.Requests().front().Header("range"), "bytes=0-");  // one connection

    // Once drains are no longer deferred, the next drain switches to the gallery. Only one folder
    // open is recorded, so the deferred drain opened none.
    queue_.DeferDrain(false);
    Add(server.Url("/b"), "00002.jpeg");
    ASSERT_TRUE(WaitForRows(0));
    EXPECT_EQ(desktop_.pages, std::vector<Page>{Page::Gallery});
    EXPECT_TRUE(desktop_.sounds.empty());
    EXPECT_EQ(desktop_.folders.size(), 1u);
}

TEST_F(DownloadQueueTest, ListActionsStartStopAndCopy) {
    // A 400000-byte body at 100000 bytes per second takes about 4 s per file, so all three are
    // still running when StopAll comes.
    const std::string body(400000, 'v');
    TestHttpServer server([&](const Request& r) { return ServeBytes(r, body); },
                          {.bytesPerSecond = 100000});
    Add(server.Url("/1"), "1.mp4");
    Add(server.Url("/2"), "2.mp4");
    Add(server.Url("/3"), "3.mp4");
    EXPECT_TRUE(list_.MenuEnabled());

    // StopAll leaves the last row, row 2, selected.
    list_.StopAll();
    EXPECT_EQ(list_.Selection()->selectedRows().front().row(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !downloader_.IsBusy(); }, 10000));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list_.Cell(row, DownloadListModel::Status), "Stopped");
        EXPECT_EQ(list_.Cell(row, DownloadListModel::Action), kDownloadLink);
    }
    // With every item stopped, the download button is enabled.
    EXPECT_EQ(list_.UpdateButtons().download, true);

    // The address cell copies; the action cell restarts a stopped item and stops a running one.
    list_.Selection()->select(list_.index(1, 0),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Row 1 is selected first; a left click on its Url cell copies that row's address and shows
    // one message box with this text and caption.
    list_.LeftClickCell(1, DownloadListModel::Url);
    EXPECT_EQ(desktop_.clipboard, server.Url("/2"));
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].text, "下载网址复制成功，您可以使用三方下载软件，进行下载！");
    EXPECT_EQ(desktop_.messages[0].caption, "提示");

    // The first click on the action cell restarts the stopped item, and the stop button turns on.
    // The second click stops it again.
    list_.LeftClickCell(1, DownloadListModel::Action);
    EXPECT_TRUE(downloader_.IsBusy(list_.ItemAt(1)));
    EXPECT_TRUE(list_.UpdateButtons().stop);
    list_.LeftClickCell(1, DownloadListModel::Action);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !downloader_.IsBusy(); }, 10000));

    // StartAll restarts all three and again leaves row 2 selected. They then run to the end, and
    // the saved file has the body's full 400000 bytes.
    list_.StartAll();
    EXPECT_EQ(list_.Selection()->selectedRows().front().row(), 2);
    ASSERT_TRUE(WaitForRows(0));
    EXPECT_EQ(fs::file_size(Article() / "Videos" / "2.mp4"), body.size());
    // The menu is off once the list is empty.
    EXPECT_FALSE(list_.MenuEnabled());
}

}  // namespace
}  // namespace tovrin
