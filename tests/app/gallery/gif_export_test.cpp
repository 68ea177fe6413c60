/*
 * Tests WriteGif by decoding what it writes with giflib. ReadGif gathers the logical screen size,
 * the frame count, whether a NETSCAPE2.0 block asks for endless looping, each frame's delay and
 * the colour at each frame's centre. The tests check frame order and colours on a canvas shared by
 * all frames, the shrinking of a wide picture, and that a failed or cancelled export leaves no
 * output file. A last test checks ScaleDownLanczos on a horizontal colour ramp at several sizes.
 */
#include "gallery/gif_export.h"

#include <gif_lib.h>

#include <gtest/gtest.h>

#include "gallery/resample.h"
#include "pictures.h"
#include "support/gui_application.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// What ReadGif found; zero and empty when the file could not be read.
struct GifRead {
    int width = 0;
    int height = 0;
    int frames = 0;
    bool loopsForever = false;
    std::vector<int> delays;
    std::vector<QColor> centres;  // the colour at the middle of each frame
};

// DGifSlurp reads every frame into memory; a failure to open or slurp gives an empty result.
GifRead ReadGif(const fs::path& file) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    EXPECT_NE(gif, nullptr);
    GifRead read;
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        return read;
    }
    read.width = gif->SWidth;
    read.height = gif->SHeight;
    read.frames = gif->ImageCount;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& frame = gif->SavedImages[i];
        for (int e = 0; e < frame.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = frame.ExtensionBlocks[e];
            // A NETSCAPE2.0 application block is followed by its sub-block; 1 and then a zero loop
            // count, low byte first, means loop forever.
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::string(reinterpret_cast<char*>(block.Bytes), 11) == "NETSCAPE2.0" &&
                e + 1 < frame.ExtensionBlockCount) {
                const ExtensionBlock& loop = frame.ExtensionBlocks[e + 1];
                read.loopsForever = loop.ByteCount == 3 && loop.Bytes[0] == 1 &&
                                    loop.Bytes[1] == 0 && loop.Bytes[2] == 0;
            }
            // A graphics control block is 4 bytes; bytes 1 and 2 hold the frame's delay in
            // hundredths of a second, low byte first.
            if (block.Function == GRAPHICS_EXT_FUNC_CODE && block.ByteCount == 4) {
                read.delays.push_back(block.Bytes[1] | block.Bytes[2] << 8);
            }
        }
        // A frame without its own colour table uses the global one.
        const ColorMapObject* map =
            frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        const int x = frame.ImageDesc.Width / 2;
        const int y = frame.ImageDesc.Height / 2;
        // The frame's own size decides the centre, not the canvas; its index is looked up in the
        // colour table.
        const GifColorType colour = map->Colors[frame.RasterBits[y * frame.ImageDesc.Width + x]];
        read.centres.emplace_back(colour.Red, colour.Green, colour.Blue);
    }
    DGifCloseFile(gif, &error);
    return read;
}

class GifExportTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }
    test::TempFolder folder_;
};

TEST_F(GifExportTest, LoopsForEverOneFramePerPictureInOrderOnOneCanvas) {
    // Four formats and sizes, one partly transparent.
    const std::vector<fs::path> pictures = {
        test::MakePicture(folder_ / "red.jpg", QSize(300, 200), Qt::red, "jpeg"),
        test::MakePicture(folder_ / "green.png", QSize(100, 400), Qt::green, "png"),
        test::MakePicture(folder_ / "blue.gif", QSize(50, 50), Qt::blue, "gif"),
        test::MakePicture(folder_ / "clear red.png", QSize(200, 100), QColor(255, 0, 0, 102), "png",
                          QImage::Format_ARGB32),
    };
    EXPECT_TRUE(WriteGif(pictures, folder_ / "out.gif").Ok());
    const GifRead gif = ReadGif(folder_ / "out.gif");
    EXPECT_EQ(gif.frames, 4);
    EXPECT_TRUE(gif.loopsForever);
    // Every frame carries the same delay.
    EXPECT_EQ(gif.delays, std::vector<int>(4, kGifFrameDelay));
    // The canvas takes the largest width, 300 from red.jpg, and the largest height, 400 from
    // green.png.
    EXPECT_EQ(QSize(gif.width, gif.height), QSize(300, 400)) << "the largest of them, none grown";
    ASSERT_EQ(gif.centres.size(), 4u);
    // Red at alpha 102 laid on white: green and blue become 255 x (255 - 102) / 255 = 153, red
    // stays 255.
    const std::vector<QColor> expected = {Qt::red, Qt::green, Qt::blue, QColor(255, 153, 153)};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Summed channel differences under 30 leave room for reducing each frame to a palette.
        EXPECT_LT(std::abs(gif.centres[i].red() - expected[i].red()) +
                      std::abs(gif.centres[i].green() - expected[i].green()) +
                      std::abs(gif.centres[i].blue() - expected[i].blue()),
                  30)
            << "frame " << i;
    }
}

TEST_F(GifExportTest, LargePicturesFitAScreenAndFailuresLeaveNoFile) {
    EXPECT_TRUE(
        WriteGif({test::MakePicture(folder_ / "wide.png", QSize(3000, 1000), Qt::gray, "png")},
                 folder_ / "wide.gif")
            .Ok());
    const GifRead wide = ReadGif(folder_ / "wide.gif");
    // The long side becomes kGifMaxSide and the height keeps the 3:1 ratio, a third of it, rounded
    // down to 266.
    EXPECT_EQ(QSize(wide.width, wide.height), QSize(kGifMaxSide, 266));

    // A file named .gif that holds garbage fails the export.
    EXPECT_FALSE(
        WriteGif({test::MakeFile(folder_ / "bad.gif", "garbage")}, folder_ / "bad-out.gif").Ok());
    // A token cancelled before the call makes WriteGif throw Cancelled instead of returning a
    // status.
    CancelToken cancel;
    cancel.Cancel();
    EXPECT_THROW(WriteGif({folder_ / "wide.png"}, folder_ / "cancelled.gif", {.cancel = &cancel}),
                 Cancelled);
    EXPECT_FALSE(fs::exists(folder_ / "bad-out.gif"));
    EXPECT_FALSE(fs::exists(folder_ / "cancelled.gif"));
}

// The frames' filter: a flat colour stays that colour, a ramp stays a ramp, the size asked for is
// the size given, whatever the ratio.
TEST(ScaleDownLanczos, KeepsColoursAndSizes) {
    // Red rises across the width; green and blue are flat, so any change in them is the filter's
    // error.
    QImage ramp(1080, 1440, QImage::Format_RGB32);
    for (int y = 0; y < ramp.height(); ++y) {
        for (int x = 0; x < ramp.width(); ++x) {
            // x * 255 / 1079 reaches 255 at the last column, x = 1079.
            ramp.setPixel(x, y, qRgb(x * 255 / 1079, 90, 200));
        }
    }
    // Sizes that divide 1080 x 1440 evenly, ones that do not, a tiny one and a single pixel.
    for (const QSize size : {QSize(600, 800), QSize(599, 799), QSize(7, 3), QSize(1, 1)}) {
        const QImage scaled = ScaleDownLanczos(ramp, size);
        ASSERT_EQ(scaled.size(), size);
        int previous = -1;
        for (int x = 0; x < size.width(); ++x) {
            const QColor colour = scaled.pixelColor(x, size.height() / 2);
            // Flat channels must come out exact, not merely close.
            EXPECT_EQ(colour.green(), 90) << x << " of " << size.width();
            EXPECT_EQ(colour.blue(), 200);
            // The output pixel's centre mapped back to source columns, then through the ramp: at
            // 600 wide, x = 0 gives 0.5 x 1.8 x 255 / 1079, about 0.21.
            const double wanted = (x + 0.5) * 1080 / size.width() * 255 / 1079;
            EXPECT_NEAR(colour.red(), wanted, 2) << x << " of " << size.width();
            // Red must not fall from one pixel to the next.
            EXPECT_GE(colour.red(), previous);
            previous = colour.red();
        }
    }
}

}  // namespace
}  // namespace tovrin
