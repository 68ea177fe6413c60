/*
 * Tests the header readers on raw bytes: ReadJpegHeader for size, colour components and EXIF
 * orientation; ReadPngChunks for size, data and whether the PNG's data can be passed on unchanged;
 * and IsSoundFile for telling sounds from other files by content or name. Pictures come from the
 * shared test helpers and are read back as byte strings.
 */
#include <gtest/gtest.h>

#include "gallery/image_file.h"
#include "gallery/jpeg_header.h"
#include "gallery/png_chunks.h"
#include "pictures.h"

namespace tovrin {
namespace {

TEST(ReadJpegHeader, ReadsSizeComponentsAndOrientation) {
    const test::TempFolder folder;
    // Each EXIF orientation 1 to 8 is written and read back; the size read stays the stored 64 x
    // 48 whatever the orientation.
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
    // A greyscale JPEG has one component.
    EXPECT_EQ(ReadJpegHeader(test::ReadFile(grey))->components, 1);
    // Empty input, a start marker alone, a start marker followed at once by a scan marker, and a
    // GIF signature all give no header.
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
    // The 8-bit RGB and grey PNGs can be passed on; the ARGB32 and RGBX64 ones cannot.
    const Case cases[] = {{QImage::Format_RGB888, true},
                          {QImage::Format_Grayscale8, true},
                          {QImage::Format_ARGB32, false},
                          {QImage::Format_RGBX64, false}};
    // Every case writes the same p.png, replacing the last.
    for (const auto& c : cases) {
        const auto file =
            test::MakePicture(folder / "p.png", QSize(9, 5), Qt::blue, "png", c.format);
        const auto png = ReadPngChunks(test::ReadFile(file));
        ASSERT_TRUE(png) << c.format;
        EXPECT_EQ(png->width, 9);
        EXPECT_EQ(png->height, 5);
        EXPECT_EQ(png->Passable(), c.passable) << c.format;
        // The data is gathered even when the PNG cannot be passed on.
        EXPECT_FALSE(png->data.empty());
    }
    std::string cut =
        test::ReadFile(test::MakePicture(folder / "c.png", QSize(9, 5), Qt::red, "png"));
    // A PNG cut to half its bytes gives no result.
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(ReadPngChunks(cut));
}

// Sounds are known by their content or their name, and a picture is never one, whatever its name.
TEST(IsSoundFile, ContentOrNameButNeverAPicture) {
    const test::TempFolder folder;
    const std::string png =
        test::ReadFile(test::MakePicture(folder / "p.png", QSize(4, 4), Qt::red, "png"));
    struct Case {
        const char* name;
        std::string bytes;
        bool sound;
    };
    // Sound by content: an ID3 tag, an MPEG frame header, an ftyp box with an M4A brand, an Ogg
    // page; sound by name: the HTML named .mp3. The MP4 brand, PNG bytes named .mp3 and the other
    // names are not sounds.
    const Case cases[] = {
        {"voice.mp3", "ID3\x04 a voice clip", true},
        {"voice", "\xFF\xFB\x90\x64 an MPEG frame", true},
        {"song.bin",
         std::string("\0\0\0\x20"
                     "ftypM4A \0\0\0\0",
                     16),
         true},
        {"song.ogg", "OggS and more", true},
        {"error page.mp3", "<html>not found</html>", true},
        {"clip.mp4",
         std::string("\0\0\0\x20"
                     "ftypisom\0\0\0\0",
                     16),
         false},
        {"picture.mp3", png, false},
        {"bad.png", "not a picture", false},
        {"notes.txt", "plain text", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSoundFile(test::MakeFile(folder / c.name, c.bytes)), c.sound) << c.name;
    }
}

}  // namespace
}  // namespace tovrin
