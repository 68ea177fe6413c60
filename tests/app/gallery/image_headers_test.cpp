#include <gtest/gtest.h>

#include "gallery/jpeg_header.h"
#include "gallery/png_chunks.h"
#include "pictures.h"

namespace tovrin {
namespace {

TEST(ReadJpegHeader, ReadsSizeComponentsAndOrientation) {
    const test::TempFolder folder;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const auto file = test::MakeTurnedJpeg(folder / "turned.jpg", QSize(64, 48), orientation);
        const auto header = ReadJpegHeader(test::ReadFile(file));
        ASSERT_TRUE(header) << orientation;
        EXPECT_EQ(header->orientation, orientation);
        EXPECT_EQ(header->width, 64);
        EXPECT_EQ(header->height, 48);
        EXPECT_EQ(header->components, 3);
    }
    const auto grey = test::MakePicture(folder / "grey.jpg", QSize(10, 7), Qt::gray, "jpeg",
                                        QImage::Format_Grayscale8);
    EXPECT_EQ(ReadJpegHeader(test::ReadFile(grey))->components, 1);
    for (const std::string& bytes :
         {std::string(), std::string("\xFF\xD8"), std::string("\xFF\xD8\xFF\xDA\x00\x02", 6),
          std::string("GIF89a")}) {
        EXPECT_FALSE(ReadJpegHeader(bytes));
    }
}

TEST(ReadPngChunks, TellsWhetherThePixelDataCanGoIntoAPdfAsItIs) {
    const test::TempFolder folder;
    struct Case {
        QImage::Format format;
        bool passable;
    };
    const Case cases[] = {{QImage::Format_RGB888, true},
                          {QImage::Format_Grayscale8, true},
                          {QImage::Format_ARGB32, false},
                          {QImage::Format_RGBX64, false}};
    for (const auto& c : cases) {
        const auto file =
            test::MakePicture(folder / "p.png", QSize(9, 5), Qt::blue, "png", c.format);
        const auto png = ReadPngChunks(test::ReadFile(file));
        ASSERT_TRUE(png) << c.format;
        EXPECT_EQ(png->width, 9);
        EXPECT_EQ(png->height, 5);
        EXPECT_EQ(png->Passable(), c.passable) << c.format;
        EXPECT_FALSE(png->data.empty());
    }
    std::string cut =
        test::ReadFile(test::MakePicture(folder / "c.png", QSize(9, 5), Qt::red, "png"));
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(ReadPngChunks(cut));
}

}  // namespace
}  // namespace tovrin
