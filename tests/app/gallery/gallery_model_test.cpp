/*
 * Tests GalleryModel and the ThumbnailCache it uses, with pictures made in a temporary folder and
 * added by Append, Insert or FillFromFolder. Settle asks for every row's thumbnail, as a view
 * would, and waits for one settled signal per row, and the tests check rows only after it: by then
 * files that could not be read have left, and the info text of each picture reads width x height x
 * depth. The cache sits inside the test folder, under the freedesktop layout's large directory.
 * Further tests cover removing rows, placing files that arrive out of order, reading a folder, and
 * reusing or remaking cached thumbnails.
 */
#include "gallery/gallery_model.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "pictures.h"
#include "support/gui_application.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

class GalleryModelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    // Asks for every thumbnail, as a view showing them does, and waits until each has settled.
    void Settle(GalleryModel& model) {
        // The spy exists before any thumbnail is asked for, so a row that settles at once is still
        // counted.
        QSignalSpy settled(&model, &GalleryModel::settled);
        // Taken before asking, because rows that fail leave the model as they settle.
        const int count = model.Count();
        for (int row = 0; row < count; ++row) {
            (void)model.data(model.index(row), Qt::DecorationRole);
        }
        // Waits up to 20 seconds, processing events, for as many settled signals as there were
        // rows at the start.
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled.count() >= count; }, 20000));
    }

    test::TempFolder folder_;
    // Declared after folder_ so that folder_ already exists when this path is built from it;
    // members initialise in declaration order.
    ThumbnailCache cache_{folder_ / "cache" / "thumbnails" / "large"};
};

TEST_F(GalleryModelTest, ThumbnailsCarryTheStoredSizeAndTheBadFilesLeave) {
    GalleryModel model(cache_);
    // Rows follow the order of the Append calls, which the info checks below rely on.
    model.Append(test::MakePicture(folder_ / "photo.jpg", QSize(1920, 1080), Qt::blue, "jpeg"));
    model.Append(test::MakePicture(folder_ / "alpha.png", QSize(300, 200), QColor(255, 0, 0, 128),
                                   "png", QImage::Format_ARGB32));
    model.Append(test::MakePicture(folder_ / "grey.png", QSize(40, 30), Qt::gray, "png",
                                   QImage::Format_Grayscale8));
    // Content decides, not the name: a JPEG called .png shows as the JPEG it is.
    model.Append(test::MakePicture(folder_ / "named-wrong.png", QSize(64, 48), Qt::green, "jpeg"));
    // GIF and WebP headers say what Qt's reader knows only after decoding.
    model.Append(test::MakePicture(folder_ / "two colours.gif", QSize(20, 10), Qt::red, "gif"));
    model.Append(test::MakePicture(folder_ / "photo.webp", QSize(30, 20), Qt::blue, "webp"));
    model.Append(test::MakePicture(folder_ / "alpha.webp", QSize(30, 20), QColor(0, 0, 255, 100),
                                   "webp", QImage::Format_ARGB32));
    // Content no reader recognises, under a picture name.
    model.Append(test::MakeFile(folder_ / "broken.jpg", "not a picture at all"));
    // A real GIF is made and then cut by 20 bytes, so it starts like a GIF but ends early; the
    // whole one is removed afterwards.
    const std::string gif =
        test::ReadFile(test::MakePicture(folder_ / "whole.gif", QSize(300, 200), Qt::green, "gif"));
    model.Append(test::MakeFile(folder_ / "cut.gif", gif.substr(0, gif.size() - 20)));
    fs::remove(folder_ / "whole.gif");
    // Kept as a row, in NotPicture state, as the checks on row 7 show.
    model.Append(test::MakeFile(folder_ / "song.mp3", "ID3 not a picture either"));
    // A path to a file that was never made.
    model.Append(folder_ / "gone.jpeg");
    Settle(model);

    // Eleven appended, three gone: broken.jpg, cut.gif and gone.jpeg.
    ASSERT_EQ(model.Count(), 8) << "the broken, the cut and the missing picture left";
    const auto info = [&](int row) {
        return model.data(model.index(row), GalleryModel::InfoTextRole).toString().toStdString();
    };
    // The last number is bit depth: 24 for the JPEG, 32 with alpha, 8 for grey, 1 for the
    // two-colour GIF.
    EXPECT_EQ(info(0), "1920 x 1080 x 24");
    EXPECT_EQ(info(1), "300 x 200 x 32");
    EXPECT_EQ(info(2), "40 x 30 x 8");
    EXPECT_EQ(info(3), "64 x 48 x 24");
    EXPECT_EQ(info(4), "20 x 10 x 1");
    EXPECT_EQ(info(5), "30 x 20 x 24");
    EXPECT_EQ(info(6), "30 x 20 x 32");
    // song.mp3 was the tenth append; with broken.jpg and cut.gif gone ahead of it, it is row 7.
    EXPECT_EQ(model.FileName(7), folder_ / "song.mp3");
    EXPECT_EQ(model.data(model.index(7), GalleryModel::StateRole).toInt(),
              GalleryModel::NotPicture);
    const QImage thumbnail = model.data(model.index(0), Qt::DecorationRole).value<QImage>();
    // 1920 x 1080 scaled to 150 wide: 1080 x 150 / 1920 = 84.375, shown as 84.
    EXPECT_EQ(thumbnail.size(), QSize(150, 84)) << "fits the gallery's cell, aspect kept";
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("photo.jpg"));
    EXPECT_EQ(model.data(model.index(0), Qt::ToolTipRole).toString().toStdString(),
              (folder_ / "photo.jpg").string());
    // A row past the end gives an empty path.
    EXPECT_EQ(model.FileName(99), fs::path());
}

TEST_F(GalleryModelTest, AHostileFileCannotExhaustMemory) {
    // A PNG that claims 60000 × 60000 pixels: 14 GB decoded. Refused, not allocated.
    std::string png =
        test::ReadFile(test::MakePicture(folder_ / "small.png", QSize(2, 2), Qt::red, "png"));
    // Writes a 32-bit value big-endian, the way PNG stores its numbers.
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            png[at + i] = static_cast<char>(value >> (24 - 8 * i));
        }
    };
    // Bytes 16 and 20 are the IHDR width and height: they follow the 8-byte signature, the chunk's
    // 4-byte length and its 4-byte type.
    put32(16, 60000);
    put32(20, 60000);
    std::uint32_t crc = 0xFFFFFFFFu;  // the header chunk's CRC-32, so that only the size is wrong
    // The CRC covers the chunk type and its 13 data bytes, bytes 12 to 28, so it is written at 29.
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<unsigned char>(png[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    // The running value is complemented at the end, as CRC-32 requires.
    put32(29, ~crc);
    test::MakeFile(folder_ / "huge.png", png);
    // The header alone reads as valid, so its claimed width is seen without decoding.
    EXPECT_EQ(ProbeImage(folder_ / "huge.png").width, 60000);
    GalleryModel model(cache_);
    model.Append(folder_ / "huge.png");
    Settle(model);
    // The row is gone once settled.
    EXPECT_EQ(model.Count(), 0);
}

TEST_F(GalleryModelTest, RemovesRowsAndLeavesTheFilesOnDisk) {
    GalleryModel model(cache_);
    for (int i = 0; i < 6; ++i) {
        model.Append(
            test::MakePicture(folder_ / (std::to_string(i) + ".png"), QSize(8, 8), Qt::red, "png"));
    }
    // Indices are rows before any removal; rows 1, 3 and 4 go in one call.
    model.Remove({1, 3, 4});
    ASSERT_EQ(model.Count(), 3);
    // The remaining rows keep their order.
    EXPECT_EQ(model.Files(),
              (std::vector<fs::path>{folder_ / "0.png", folder_ / "2.png", folder_ / "5.png"}));
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(fs::exists(folder_ / (std::to_string(i) + ".png")));
    }
    model.Clear();
    EXPECT_EQ(model.Count(), 0);
}

// Files arrive in the order they finish; each takes its place in the article, and its thumbnail
// still reaches its own row.
TEST_F(GalleryModelTest, EntriesStandInTheOrderOfTheirPlaces) {
    GalleryModel model(cache_);
    std::vector<fs::path> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(test::MakePicture(folder_ / ("0000" + std::to_string(i + 1) + ".png"),
                                          QSize(10 + i, 10), Qt::red, "png"));
    }
    // Each pair is a file's place and the row it lands on given what has arrived so far: place 1
    // alone is row 0, place 0 goes before it, place 2 after both, place 4 at row 3 after places 0
    // to 2, and place 3 between those and place 4.
    const std::pair<std::size_t, int> arrivals[] = {{1, 0}, {0, 0}, {2, 2}, {4, 3}, {3, 3}};
    for (const auto& [place, row] : arrivals) {
        EXPECT_EQ(model.Insert(files[place], place), row) << "place " << place;
    }
    // After all five, rows are in place order, the order of files.
    EXPECT_EQ(model.Files(), files);
    Settle(model);
    for (int row = 0; row < 5; ++row) {
        // Picture i is 10 + i pixels wide, so each row's width shows that the thumbnail reached
        // the row of its place.
        EXPECT_EQ(model.data(model.index(row), GalleryModel::InfoTextRole).toString().toStdString(),
                  std::to_string(10 + row) + " x 10 x 24");
    }
    // The same file again is accepted as another row, at the end.
    model.Append(folder_ / "00001.png");  // no place: after all of them
    EXPECT_EQ(model.FileName(5), files[0]);
}

TEST_F(GalleryModelTest, AFolderGivesItsPicturesByName) {
    const fs::path pictures = folder_ / "pictures";
    fs::create_directories(pictures / "sub");
    // Every file holds PNG data whatever its name, so the outcome shows the choice goes by name:
    // note.txt and clip.mp4 stay out.
    for (const char* name : {"b.jpg", "a.PNG", "c.gif", ".hidden.jpg", "note.txt", "clip.mp4"}) {
        test::MakePicture(pictures / name, QSize(4, 4), Qt::red, "png");
    }
    // A picture in a subfolder, which is not listed.
    test::MakePicture(pictures / "sub" / "inner.jpg", QSize(4, 4), Qt::red, "png");
    GalleryModel model(cache_);
    // Three: the hidden file, the two other names and the subfolder's picture are left out.
    EXPECT_EQ(model.FillFromFolder(pictures), 3);
    // Sorted by name with a.PNG first; its upper-case extension still counts.
    EXPECT_EQ(model.Files(),
              (std::vector<fs::path>{pictures / "a.PNG", pictures / "b.jpg", pictures / "c.gif"}));
    // A missing folder adds nothing and returns 0.
    EXPECT_EQ(GalleryModel(cache_).FillFromFolder(folder_ / "missing"), 0);
}

// Thumbnails go to the freedesktop cache, marked with the file's address and time; a reopened
// folder takes them from there, and a changed file is made anew.
TEST_F(GalleryModelTest, ThumbnailsAreSharedThroughTheFreedesktopCache) {
    // The space in the name checks that the URI is percent-encoded.
    const fs::path photo =
        test::MakePicture(folder_ / "photo one.jpg", QSize(800, 600), Qt::blue, "jpeg");
    {
        GalleryModel model(cache_);
        model.Append(photo);
        Settle(model);
    }
    // EntryOf gives the path where the cache keeps this file's thumbnail.
    const fs::path entry = cache_.EntryOf(photo);
    ASSERT_TRUE(fs::exists(entry));
    // Only owner read and write; any other permission bit fails the check.
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const QImage cached(QString::fromStdString(entry.string()));
    EXPECT_EQ(cached.text(QStringLiteral("Thumb::URI")).toStdString(),
              "file://" + folder_.Path().string() + "/photo%20one.jpg");
    struct stat status {};
    ASSERT_EQ(::stat(photo.c_str(), &status), 0);
    EXPECT_EQ(cached.text(QStringLiteral("Thumb::MTime")).toLongLong(), status.st_mtime);
    // 800 x 600 fitted into 256: 600 x 256 / 800 = 192.
    EXPECT_EQ(cached.size(), QSize(256, 192)) << "the freedesktop \"large\" size";

    // A thumbnail of our own making in the cache proves where the next one comes from.
    QImage marked(10, 10, QImage::Format_RGB32);
    marked.fill(Qt::green);
    // Copying the URI and MTime marks it as current for the unchanged file.
    marked.setText(QStringLiteral("Thumb::URI"), cached.text(QStringLiteral("Thumb::URI")));
    marked.setText(QStringLiteral("Thumb::MTime"), cached.text(QStringLiteral("Thumb::MTime")));
    marked.save(QString::fromStdString(entry.string()), "png");
    // Each call builds a new model around the same cache and gives the size of the thumbnail it
    // shows.
    const auto shown = [&] {
        GalleryModel model(cache_);
        model.Append(photo);
        Settle(model);
        return model.data(model.index(0), Qt::DecorationRole).value<QImage>().size();
    };
    EXPECT_EQ(shown(), QSize(10, 10)) << "taken from the cache";
    // Moving the modification time an hour on makes it differ from the cached Thumb::MTime.
    fs::last_write_time(photo, fs::last_write_time(photo) + std::chrono::hours(1));
    // Remade for the cell: 600 x 150 / 800 = 112.5, shown as 112.
    EXPECT_EQ(shown(), QSize(150, 112)) << "the file changed: made anew";
}

}  // namespace
}  // namespace tovrin
