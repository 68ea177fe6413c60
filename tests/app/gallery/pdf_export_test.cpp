#include "gallery/pdf_export.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <gtest/gtest.h>

#include <cstdlib>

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
        EXPECT_EQ(all.size(), 1u);
        QPDFObjectHandle image = all.begin()->second;
        QPDFObjectHandle dict = image.getDict();
        PdfImage read;
        read.filter = dict.getKey("/Filter").isName() ? dict.getKey("/Filter").getName() : "";
        read.colourSpace = dict.getKey("/ColorSpace").isName()
                               ? dict.getKey("/ColorSpace").getName()
                               : dict.getKey("/ColorSpace").getArrayItem(0).getName();
        read.width = dict.getKey("/Width").getIntValueAsInt();
        read.height = dict.getKey("/Height").getIntValueAsInt();
        QPDFObjectHandle rotate = page.getObjectHandle().getKey("/Rotate");
        read.rotate = rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
        auto raw = image.getRawStreamData();
        read.raw.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        images.push_back(std::move(read));
    }
    return images;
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
    EXPECT_TRUE(WritePdf({jpeg, alpha, gif, png, turned}, target,
                         {.step = [&](int done, int) { steps.push_back(done); }})
                    .Ok());

    const auto pages = ReadPdf(target);
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[0].filter, "/DCTDecode");
    EXPECT_EQ(pages[0].raw, test::ReadFile(jpeg)) << "the JPEG went in byte for byte";
    EXPECT_EQ(pages[1].filter, "/FlateDecode") << "transparency laid on white, losslessly";
    EXPECT_EQ(pages[1].colourSpace, "/DeviceRGB");
    EXPECT_EQ(pages[2].filter, "/FlateDecode");
    EXPECT_EQ(pages[3].filter, "/FlateDecode");
    EXPECT_NE(test::ReadFile(png).find(pages[3].raw), std::string::npos)
        << "the PNG kept its compressed data";
    EXPECT_EQ(pages[4].rotate, 90) << "the EXIF turn became the page's rotation";
    EXPECT_EQ(pages[4].raw, test::ReadFile(turned));
    const std::vector<std::pair<int, int>> sizes = {
        {120, 80}, {30, 20}, {16, 12}, {14, 10}, {40, 30}};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(std::pair(pages[i].width, pages[i].height), sizes[i]) << "page " << i;
    }
    EXPECT_EQ(steps.back(), 5);

    // Where poppler's tools are installed, they find the JPEG unchanged too.
    if (std::system("command -v pdfimages > /dev/null") == 0) {
        const std::string prefix = (folder_ / "extracted").string();
        ASSERT_EQ(
            std::system(
                ("pdfimages -j -f 1 -l 1 '" + target.string() + "' '" + prefix + "'").c_str()),
            0);
        EXPECT_EQ(test::ReadFile(prefix + "-000.jpg"), test::ReadFile(jpeg));
    }
}

TEST_F(PdfExportTest, CmykJpegsKeepTheirColours) {
    // Qt writes no CMYK JPEG: ImageMagick makes one where it is installed.
    const fs::path file = folder_ / "cmyk.jpg";
    if (std::system(
            ("command -v convert > /dev/null && convert -size 8x8 xc:cyan -colorspace CMYK '" +
             file.string() + "'")
                .c_str()) != 0) {
        GTEST_SKIP() << "ImageMagick, which makes the CMYK JPEG, is not installed";
    }
    EXPECT_TRUE(WritePdf({file}, folder_ / "cmyk.pdf").Ok());
    const auto pages = ReadPdf(folder_ / "cmyk.pdf");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].colourSpace, "/DeviceCMYK");
    EXPECT_EQ(pages[0].raw, test::ReadFile(file));
}

TEST_F(PdfExportTest, FailuresAndCancelsLeaveNoFileAndTheOldOneAsItWas) {
    const fs::path good = test::MakePicture(folder_ / "a.png", QSize(10, 10), Qt::red, "png");
    const fs::path target = test::MakeFile(folder_ / "out.pdf", "the old file");
    const auto onlyTheOldFile = [&] {
        EXPECT_EQ(test::ReadFile(target), "the old file");
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(folder_.Path())) {
            files += entry.path().filename().string().starts_with(".tovrin-");
        }
        EXPECT_EQ(files, 0u) << "no temporary file is left";
    };
    const Status unread = WritePdf({good, test::MakeFile(folder_ / "bad.jpg", "garbage")}, target);
    ASSERT_FALSE(unread.Ok()) << "an unreadable picture ends the export";
    EXPECT_NE(unread.Error().find("bad.jpg"), std::string::npos);
    onlyTheOldFile();

    CancelToken cancel;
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

    test::MakeFile(folder_ / "blocker", "a file where a folder should be");
    EXPECT_FALSE(WritePdf({good}, folder_ / "blocker" / "out.pdf").Ok());
}

}  // namespace
}  // namespace tovrin
