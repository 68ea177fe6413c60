#include "gallery/gif_export.h"

#include <gif_lib.h>

#include <gtest/gtest.h>

#include "pictures.h"
#include "support/gui_application.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

struct GifRead {
    int width = 0;
    int height = 0;
    int frames = 0;
    bool loopsForever = false;
    std::vector<int> delays;
    std::vector<QColor> centres;  // the colour at the middle of each frame
};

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
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::string(reinterpret_cast<char*>(block.Bytes), 11) == "NETSCAPE2.0" &&
                e + 1 < frame.ExtensionBlockCount) {
                const ExtensionBlock& loop = frame.ExtensionBlocks[e + 1];
                read.loopsForever = loop.ByteCount == 3 && loop.Bytes[0] == 1 &&
                                    loop.Bytes[1] == 0 && loop.Bytes[2] == 0;
            }
            if (block.Function == GRAPHICS_EXT_FUNC_CODE && block.ByteCount == 4) {
                read.delays.push_back(block.Bytes[1] | block.Bytes[2] << 8);
            }
        }
        const ColorMapObject* map =
            frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        const int x = frame.ImageDesc.Width / 2;
        const int y = frame.ImageDesc.Height / 2;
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
    const std::vector<fs::path> pictures = {
        test::MakePicture(folder_ / "red.jpg", QSize(300, 200), Qt::red, "jpeg"),
        test::MakePicture(folder_ / "green.png", QSize(100, 400), Qt::green, "png"),
        test::MakePicture(folder_ / "blue.gif", QSize(50, 50), Qt::blue, "gif"),
    };
    EXPECT_TRUE(WriteGif(pictures, folder_ / "out.gif").Ok());
    const GifRead gif = ReadGif(folder_ / "out.gif");
    EXPECT_EQ(gif.frames, 3);
    EXPECT_TRUE(gif.loopsForever);
    EXPECT_EQ(gif.delays, std::vector<int>(3, kGifFrameDelay));
    EXPECT_EQ(QSize(gif.width, gif.height), QSize(300, 400)) << "the largest of them, none grown";
    ASSERT_EQ(gif.centres.size(), 3u);
    const std::vector<QColor> expected = {Qt::red, Qt::green, Qt::blue};
    for (std::size_t i = 0; i < 3; ++i) {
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
    EXPECT_EQ(QSize(wide.width, wide.height), QSize(kGifMaxSide, 266));

    EXPECT_FALSE(
        WriteGif({test::MakeFile(folder_ / "bad.gif", "garbage")}, folder_ / "bad-out.gif").Ok());
    CancelToken cancel;
    cancel.Cancel();
    EXPECT_THROW(WriteGif({folder_ / "wide.png"}, folder_ / "cancelled.gif", {.cancel = &cancel}),
                 Cancelled);
    EXPECT_FALSE(fs::exists(folder_ / "bad-out.gif"));
    EXPECT_FALSE(fs::exists(folder_ / "cancelled.gif"));
}

}  // namespace
}  // namespace tovrin
