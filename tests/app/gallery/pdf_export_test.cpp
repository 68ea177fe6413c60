/*
 * Tests WritePdf by reading its output with qpdf: ReadPdf collects each page's image with its
 * filter, colour space, size, page rotation and stored bytes, and DecodedPage undoes the stream's
 * generic compression to get RGB pixels back. Pictures of coloured blocks, built from BlockColour
 * and checked by ExpectBlocks, show whether a scaled page kept every part of a large source;
 * WriteBlockGif and WriteCmykJpeg make files Qt cannot write. The tests cover which pictures go in
 * unchanged, CMYK JPEGs, very large pictures, files cut short, and that a failed or cancelled
 * export leaves an earlier file as it was. Checks that draw or extract with poppler's tools run
 * only where those are installed.
 */
#include "gallery/pdf_export.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <gtest/gtest.h>

#include <gif_lib.h>
#include <jpeglib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gallery/jpeg_header.h"
#include "pictures.h"
#include "platform/atomic_file.h"
#include "support/gui_application.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

struct PdfImage {
    std::string filter;
    std::string colourSpace;
    int width = 0;
    int height = 0;
    int rotate = 0;
    std::string raw;  // the stream's bytes as stored
};

// Every page's image, in page order, as qpdf reads the file (it checks the structure as it goes).
std::vector<PdfImage> ReadPdf(const fs::path& file) {
    QPDF pdf;
    pdf.processFile(file.c_str());
    std::vector<PdfImage> images;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto all = page.getImages();
        // Each page should hold exactly one image; the first is used either way.
        EXPECT_EQ(all.size(), 1u);
        QPDFObjectHandle image = all.begin()->second;
        QPDFObjectHandle dict = image.getDict();
        PdfImage read;
        // A filter given as an array rather than a name reads as empty.
        read.filter = dict.getKey("/Filter").isName() ? dict.getKey("/Filter").getName() : "";
        // A colour space may be an array, as ICC-based and indexed ones are; then its first item
        // names the kind.
        read.colourSpace = dict.getKey("/ColorSpace").isName()
                               ? dict.getKey("/ColorSpace").getName()
                               : dict.getKey("/ColorSpace").getArrayItem(0).getName();
        read.width = dict.getKey("/Width").getIntValueAsInt();
        read.height = dict.getKey("/Height").getIntValueAsInt();
        QPDFObjectHandle rotate = page.getObjectHandle().getKey("/Rotate");
        // A page without /Rotate counts as 0.
        read.rotate = rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
        // Raw data is the stream as stored, still compressed, so it can be compared with the
        // source file's bytes.
        auto raw = image.getRawStreamData();
        read.raw.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        images.push_back(std::move(read));
    }
    return images;
}

// A page's picture decoded: the image stream's pixels (Flate and its predictors undone).
QImage DecodedPage(const fs::path& file, std::size_t page) {
    QPDF pdf;
    pdf.processFile(file.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    EXPECT_LT(page, pages.size());
    if (page >= pages.size()) {
        return {};
    }
    QPDFObjectHandle image = pages[page].getImages().begin()->second;
    QPDFObjectHandle dict = image.getDict();
    // Only RGB pages are decoded here, three bytes a pixel.
    EXPECT_EQ(dict.getKey("/ColorSpace").getName(), "/DeviceRGB");
    const int width = dict.getKey("/Width").getIntValueAsInt();
    const int height = dict.getKey("/Height").getIntValueAsInt();
    // qpdf_dl_generalized undoes Flate and its predictors but leaves image filters such as DCT in
    // place.
    auto data = image.getStreamData(qpdf_dl_generalized);
    // Any other length means the data is not plain 8-bit RGB rows.
    if (data->getSize() != static_cast<std::size_t>(width) * height * 3) {
        ADD_FAILURE() << "the stream holds " << data->getSize() << " bytes for " << width << " x "
                      << height;
        return {};
    }
    QImage decoded(width, height, QImage::Format_RGB888);
    // Copied row by row because a QImage scan line may be padded past width x 3 bytes.
    for (int y = 0; y < height; ++y) {
        std::memcpy(decoded.scanLine(y),
                    data->getBuffer() + static_cast<std::size_t>(y) * width * 3,
                    static_cast<std::size_t>(width) * 3);
    }
    return decoded;
}

// A picture of blocks, each of a colour of its own: a page that lost, blanked or shifted a part
// of it shows at the centre of some block.
QColor BlockColour(int column, int row) {
    // Hue steps of 67 a column and 131 a row, wrapping at 360: block (1, 1) gets hue 198.
    return QColor::fromHsv((column * 67 + row * 131) % 360, 220, 200);
}

// Every block's centre on the page has the block's colour (laid on white where it is clear).
void ExpectBlocks(const QImage& page, QSize picture, QSize block, int alpha) {
    ASSERT_FALSE(page.isNull());
    // Page aspect within 0.01 of the picture's.
    EXPECT_NEAR(static_cast<double>(page.width()) / page.height(),
                static_cast<double>(picture.width()) / picture.height(), 0.01)
        << "the whole picture, scaled alike both ways";
    // Every block that starts inside the picture is checked.
    for (int row = 0; row * block.height() < picture.height(); ++row) {
        for (int column = 0; column * block.width() < picture.width(); ++column) {
            const QColor want = BlockColour(column, row);
            // Composites one channel over white: at alpha 160, black 0 becomes 255 x 95 / 255 =
            // 95; alpha 255 leaves it unchanged.
            const auto onWhite = [&](int c) { return (c * alpha + 255 * (255 - alpha)) / 255; };
            // The block's centre in picture pixels, scaled to the page's pixel grid.
            const double x = (column + 0.5) * block.width() * page.width() / picture.width();
            const double y = (row + 0.5) * block.height() * page.height() / picture.height();
            const QColor got = page.pixelColor(static_cast<int>(x), static_cast<int>(y));
            // Summed channel differences up to 12 allow for scaling and rounding.
            EXPECT_LE(std::abs(got.red() - onWhite(want.red())) +
                          std::abs(got.green() - onWhite(want.green())) +
                          std::abs(got.blue() - onWhite(want.blue())),
                      12)
                << "block " << column << ", " << row << " of " << picture.width() << " x "
                << picture.height();
        }
    }
}

// A GIF of blocks in as many colours, written with giflib (Qt writes none).
void WriteBlockGif(const fs::path& file, QSize size, QSize block) {
    // A 256-entry palette holding block i's colour at index i, counting row by row.
    std::vector<GifColorType> colours(256);
    // Rounded up so a partial last column gets its own index: 10000 / 1000 gives 10, 400 / 50
    // gives 8.
    const int columns = (size.width() + block.width() - 1) / block.width();
    for (int i = 0; i < 256; ++i) {
        // Entries past the picture's own blocks get colours too; no pixel uses them.
        const QColor colour = BlockColour(i % columns, i / columns);
        colours[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(colour.red()),
                                                static_cast<GifByteType>(colour.green()),
                                                static_cast<GifByteType>(colour.blue())};
    }
    int error = 0;
    GifFileType* gif = EGifOpenFileName(file.c_str(), false, &error);
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    // 8 bits of colour resolution, background index 0, this palette as the global map.
    EGifPutScreenDesc(gif, size.width(), size.height(), 8, 0, map);
    // One frame covering the whole screen, not interlaced, with no table of its own.
    EGifPutImageDesc(gif, 0, 0, size.width(), size.height(), false, nullptr);
    std::vector<GifPixelType> line(static_cast<std::size_t>(size.width()));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            line[static_cast<std::size_t>(x)] =
                static_cast<GifPixelType>((y / block.height()) * columns + x / block.width());
        }
        EGifPutLine(gif, line.data(), size.width());
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
}

class PdfExportTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }
    test::TempFolder folder_;
};

TEST_F(PdfExportTest, OnePagePerPictureJpegBytesUnchangedOthersLossless) {
    const fs::path jpeg = test::MakePicture(folder_ / "a.jpg", QSize(120, 80), Qt::blue, "jpeg");
    const fs::path alpha = test::MakePicture(folder_ / "b.png", QSize(30, 20),
                                             QColor(255, 0, 0, 100), "png", QImage::Format_ARGB32);
    const fs::path gif = test::MakePicture(folder_ / "c.gif", QSize(16, 12), Qt::green, "gif");
    const fs::path png = test::MakePicture(folder_ / "d.png", QSize(14, 10), Qt::yellow, "png",
                                           QImage::Format_RGB888);
    const fs::path turned = test::MakeTurnedJpeg(folder_ / "e.jpg", QSize(40, 30), 6);
    const fs::path target = folder_ / "out.pdf";
    std::vector<int> steps;
    // step reports how many pictures are done; every value is kept.
    EXPECT_TRUE(WritePdf({jpeg, alpha, gif, png, turned}, target,
                         {.step = [&](int done, int) { steps.push_back(done); }})
                    .Ok());

    const auto pages = ReadPdf(target);
    ASSERT_EQ(pages.size(), 5u);
    // The JPEG is embedded as a DCT stream.
    EXPECT_EQ(pages[0].filter, "/DCTDecode");
    EXPECT_EQ(pages[0].raw, test::ReadFile(jpeg)) << "the JPEG went in byte for byte";
    EXPECT_EQ(pages[1].filter, "/FlateDecode") << "transparency laid on white, losslessly";
    EXPECT_EQ(pages[1].colourSpace, "/DeviceRGB");
    EXPECT_EQ(pages[2].filter, "/FlateDecode");
    EXPECT_EQ(pages[3].filter, "/FlateDecode");
    // The page's stored data appears unchanged inside the PNG file.
    EXPECT_NE(test::ReadFile(png).find(pages[3].raw), std::string::npos)
        << "the PNG kept its compressed data";
    EXPECT_EQ(pages[4].rotate, 90) << "the EXIF turn became the page's rotation";
    // Only the page turns; the JPEG's bytes stay as they were.
    EXPECT_EQ(pages[4].raw, test::ReadFile(turned));
    const std::vector<std::pair<int, int>> sizes = {
        {120, 80}, {30, 20}, {16, 12}, {14, 10}, {40, 30}};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(std::pair(pages[i].width, pages[i].height), sizes[i]) << "page " << i;
    }
    // The last step reports all five done.
    EXPECT_EQ(steps.back(), 5);

    // Where poppler's tools are installed, they find the JPEG unchanged too.
    if (std::system("command -v pdfimages > /dev/null") == 0) {
        // -j writes DCT images as .jpg files named from the prefix and a running number; -f 1 -l 1
        // limits it to the first page.
        const std::string prefix = (folder_ / "extracted").string();
        ASSERT_EQ(
            std::system(
                ("pdfimages -j -f 1 -l 1 '" + target.string() + "' '" + prefix + "'").c_str()),
            0);
        EXPECT_EQ(test::ReadFile(prefix + "-000.jpg"), test::ReadFile(jpeg));
    }
}

// A CMYK JPEG as Photoshop writes them, with libjpeg (Qt writes none): an Adobe marker, and the
// values stored inverted, as every reader takes them when that marker is there.
void WriteCmykJpeg(const fs::path& file, QSize size, std::array<int, 4> cmyk) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(size.width());
    info.image_height = static_cast<JDIMENSION>(size.height());
    // Four components in the CMYK space; jpeg_set_defaults reads in_color_space, so these are set
    // before it.
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(size.width()) * 4);
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Each stored value is 255 minus the ink: cyan {255, 0, 0, 0} is stored as 0, 255, 255,
        // 255.
        row[i] = static_cast<JSAMPLE>(255 - cmyk[i % 4]);
    }
    // Every row is the same flat colour.
    for (int y = 0; y < size.height(); ++y) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

TEST_F(PdfExportTest, CmykJpegsKeepTheirColours) {
    const fs::path file = folder_ / "cyan.jpg";
    WriteCmykJpeg(file, QSize(32, 32), {255, 0, 0, 0});
    // Confirms the Adobe marker is present, which is what makes readers invert the values.
    ASSERT_TRUE(ReadJpegHeader(test::ReadFile(file))->adobeInverted);
    const fs::path target = folder_ / "cmyk.pdf";
    EXPECT_TRUE(WritePdf({file}, target).Ok());
    const auto pages = ReadPdf(target);
    ASSERT_EQ(pages.size(), 1u);
    // Embedded as CMYK, byte for byte as the source.
    EXPECT_EQ(pages[0].colourSpace, "/DeviceCMYK");
    EXPECT_EQ(pages[0].raw, test::ReadFile(file)) << "byte for byte";

    // Drawn, it is cyan, not the black its stored values would give read as they are.
    if (std::system("command -v pdftoppm > /dev/null") != 0) {
        GTEST_SKIP() << "pdftoppm (poppler-utils), which draws the page, is not installed";
    }
    const std::string drawn = (folder_ / "drawn").string();
    ASSERT_EQ(std::system(("timeout 60 pdftoppm -r 72 -png -singlefile '" + target.string() +
                           "' '" + drawn + "'")
                              .c_str()),
              0);
    // -singlefile writes drawn.png with no page number added to the name.
    const QColor centre = QImage(QString::fromStdString(drawn + ".png")).pixelColor(12, 12);
    // Cyan as drawn: little red, much green and blue.
    EXPECT_LT(centre.red(), 60) << centre.name().toStdString();
    EXPECT_GT(centre.green(), 150) << centre.name().toStdString();
    EXPECT_GT(centre.blue(), 150) << centre.name().toStdString();
}

// Large pictures Qt will not decode whole (a long screenshot with transparency, a GIF of 10000 ×
// 10000) go in scaled down, every part of them there.
TEST_F(PdfExportTest, LargePicturesAreOnTheirPagesWhole) {
    // 66000 pixels tall in eleven bands of 6000, each its own colour at alpha 160.
    const QSize longSize(1080, 66000);
    const QSize bands(1080, 6000);
    {
        QImage screenshot(longSize, QImage::Format_ARGB32);
        for (int y = 0; y < longSize.height(); ++y) {
            // The band index y / 6000 picks the row given to BlockColour.
            QColor colour = BlockColour(0, y / bands.height());
            colour.setAlpha(160);
            std::fill_n(reinterpret_cast<QRgb*>(screenshot.scanLine(y)), longSize.width(),
                        colour.rgba());
        }
        // The image lives only in this block, so its memory is released before the export runs.
        ASSERT_TRUE(screenshot.save(QString::fromStdString((folder_ / "long.png").string())));
    }
    // 10000 x 10000 in 1000-pixel squares: 100 blocks, within the GIF's 256 colours.
    const QSize gifSize(10000, 10000);
    const QSize squares(1000, 1000);
    WriteBlockGif(folder_ / "large.gif", gifSize, squares);

    const fs::path target = folder_ / "large.pdf";
    ASSERT_TRUE(WritePdf({folder_ / "long.png", folder_ / "large.gif"}, target).Ok());
    // Each band's and square's centre is checked against its colour, laid on white for the long
    // PNG.
    ExpectBlocks(DecodedPage(target, 0), longSize, bands, 160);
    ExpectBlocks(DecodedPage(target, 1), gifSize, squares, 255);
}

// A picture whose data ends early never becomes a blank or half page: the export fails and names
// it.
TEST_F(PdfExportTest, APictureCutShortFailsTheExportWithItsName) {
    // Noise, so that the PNG's data spans several IDAT chunks.
    QImage noise(300, 300, QImage::Format_RGB888);
    // A fixed seed gives the same noise on every run; the top byte of each step fills one sample.
    std::uint32_t seed = 1;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width() * 3; ++x) {
            seed = seed * 1103515245u + 12345u;
            noise.scanLine(y)[x] = static_cast<uchar>(seed >> 24);
        }
    }
    const fs::path png = folder_ / "noise.png";
    ASSERT_TRUE(noise.save(QString::fromStdString(png.string())));
    const std::string pngBytes = test::ReadFile(png);
    // Searches again from just past the first IDAT's type to find the second chunk.
    const std::size_t secondData = pngBytes.find("IDAT", pngBytes.find("IDAT") + 4);
    ASSERT_NE(secondData, std::string::npos) << "the data spans several chunks";
    const std::string jpeg =
        test::ReadFile(test::MakePicture(folder_ / "whole.jpg", QSize(400, 300), Qt::blue, "jpeg"));
    WriteBlockGif(folder_ / "whole.gif", QSize(400, 300), QSize(50, 50));
    const std::string gif = test::ReadFile(folder_ / "whole.gif");

    const fs::path good = test::MakePicture(folder_ / "good.png", QSize(10, 10), Qt::red, "png");
    // secondData + 100 ends inside the second chunk's data; secondData - 4 is where that chunk's
    // length field starts, so the file ends right after the first chunk. The JPEG and GIF keep two
    // thirds of their bytes.
    const std::pair<const char*, std::string> cases[] = {
        {"cut in a chunk.png", pngBytes.substr(0, secondData + 100)},
        {"cut between chunks.png", pngBytes.substr(0, secondData - 4)},
        {"cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3)},
        {"cut.gif", gif.substr(0, gif.size() * 2 / 3)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const fs::path cut = test::MakeFile(folder_ / name, bytes);
        // The good picture comes first, so the cut one fails an export already under way.
        const Status written = WritePdf({good, cut}, folder_ / "out.pdf");
        ASSERT_FALSE(written.Ok());
        // The error text names the cut file.
        EXPECT_NE(written.Error().find(name), std::string::npos) << written.Error();
        // No out.pdf remains, as none existed before.
        EXPECT_FALSE(fs::exists(folder_ / "out.pdf"));
    }
}

TEST_F(PdfExportTest, FailuresAndCancelsLeaveNoFileAndTheOldOneAsItWas) {
    const fs::path good = test::MakePicture(folder_ / "a.png", QSize(10, 10), Qt::red, "png");
    // An existing target, which a failed export must leave as it was.
    const fs::path target = test::MakeFile(folder_ / "out.pdf", "the old file");
    const auto onlyTheOldFile = [&] {
        EXPECT_EQ(test::ReadFile(target), "the old file");
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(folder_.Path())) {
            // Temporary files are found by their .tovrin- prefix.
            files += entry.path().filename().string().starts_with(".tovrin-");
        }
        EXPECT_EQ(files, 0u) << "no temporary file is left";
    };
    const Status unread = WritePdf({good, test::MakeFile(folder_ / "bad.jpg", "garbage")}, target);
    ASSERT_FALSE(unread.Ok()) << "an unreadable picture ends the export";
    EXPECT_NE(unread.Error().find("bad.jpg"), std::string::npos);
    onlyTheOldFile();

    CancelToken cancel;
    // Cancelling from the step after the first picture makes WritePdf throw Cancelled out of the
    // call.
    EXPECT_THROW(WritePdf({good, good, good}, target,
                          {.step =
                               [&](int done, int) {
                                   if (done == 1) {
                                       cancel.Cancel();
                                   }
                               },
                           .cancel = &cancel}),
                 Cancelled);
    onlyTheOldFile();

    // A file stands where the target's folder should be, so the target cannot be created.
    test::MakeFile(folder_ / "blocker", "a file where a folder should be");
    EXPECT_FALSE(WritePdf({good}, folder_ / "blocker" / "out.pdf").Ok());
}

}  // namespace
}  // namespace tovrin
