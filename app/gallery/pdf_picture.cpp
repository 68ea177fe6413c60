#include "pdf_picture.h"

#include <qpdf/Pipeline.hh>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "gallery/image_file.h"
#include "gallery/jpeg_header.h"
#include "gallery/png_chunks.h"
#include "platform/file_bytes.h"

namespace tovrin {

namespace {

using Handle = QPDFObjectHandle;

std::string ReadAll(const std::filesystem::path& file) {
    std::optional<std::string> bytes = ReadFileBytes(file);
    if (!bytes) {
        throw ExportError("无法读取图片：" + file.string());
    }
    return std::move(*bytes);
}

// How a picture's pixels reach the page, decided when the page is made.
enum class Carry { JpegBytes, PngData, Pixels };

// A picture decodes at its own size unless that takes more memory than one picture may (a long
// screenshot, a huge GIF); then as large as it may, and the page keeps the picture's size.
QSize DecodedSize(QSize shown, int bits) {
    const double bytesPerPixel = bits > 32 ? 8 : 4;
    const double budget = kImageMemoryLimitMb * 1024.0 * 1024.0 * 0.9 / bytesPerPixel;
    const double pixels = static_cast<double>(shown.width()) * shown.height();
    if (pixels <= budget) {
        return shown;
    }
    const double scale = std::sqrt(budget / pixels);
    return QSize(static_cast<int>(shown.width() * scale), static_cast<int>(shown.height() * scale))
        .expandedTo(QSize(1, 1));
}

// Gives qpdf a picture's data while it writes the file, one picture at a time. The file is read
// again here: what reaches the page must still be the whole picture, or the export fails.
class PictureData : public Handle::StreamDataProvider {
  public:
    PictureData(std::filesystem::path file, Carry carry, QSize size, PdfPictureWriting& writing,
                int number)
        : file_(std::move(file)), carry_(carry), size_(size), writing_(writing), number_(number) {}

    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        try {
            Provide(*pipeline);
        } catch (const ExportError& error) {
            writing_.failure = error.what();
            throw;
        }
    }

  private:
    void Provide(Pipeline& pipeline) {
        if (!asked_) {
            asked_ = true;
            writing_.first(number_);  // progress and cancel; once per picture
        }
        if (carry_ == Carry::Pixels) {
            WritePixels(pipeline);
        } else {
            std::string data = ReadAll(file_);
            if (carry_ == Carry::PngData) {
                data = PngData(data);
            } else if (!JpegIsWhole(data)) {
                throw ExportError("图片不完整：" + file_.string());
            }
            pipeline.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        }
        pipeline.finish();
    }

    std::string PngData(const std::string& bytes) const {
        std::optional<PngChunks> png = ReadPngChunks(bytes);
        if (!png || !png->Passable() || !png->Whole() || QSize(png->width, png->height) != size_) {
            throw ExportError("图片不完整：" + file_.string());
        }
        return std::move(png->data);
    }

    // The decoded picture, row by row, transparency laid on white as a page shows it.
    void WritePixels(Pipeline& pipeline) const {
        QImage image = DecodeImage(file_, size_);
        if (image.isNull()) {
            throw ExportError("无法读取图片：" + file_.string());
        }
        if (image.size() != size_) {
            image = image.scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        std::string row(static_cast<std::size_t>(size_.width()) * 3, '\0');
        constexpr int kStrip = 64;  // rows converted at a time, not a second whole picture
        for (int top = 0; top < image.height(); top += kStrip) {
            const QImage strip =
                image.copy(0, top, image.width(), std::min(kStrip, image.height() - top))
                    .convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < strip.height(); ++y) {
                const auto* in = reinterpret_cast<const QRgb*>(strip.constScanLine(y));
                for (int x = 0; x < strip.width(); ++x) {
                    const int alpha = qAlpha(in[x]);
                    const auto onWhite = [alpha](int c) {
                        return static_cast<char>((c * alpha + 255 * (255 - alpha)) / 255);
                    };
                    row[3 * static_cast<std::size_t>(x)] = onWhite(qRed(in[x]));
                    row[3 * static_cast<std::size_t>(x) + 1] = onWhite(qGreen(in[x]));
                    row[3 * static_cast<std::size_t>(x) + 2] = onWhite(qBlue(in[x]));
                }
                pipeline.write(reinterpret_cast<const unsigned char*>(row.data()), row.size());
            }
        }
    }

    std::filesystem::path file_;
    Carry carry_;
    QSize size_;  // of the picture's pixels on the page
    PdfPictureWriting& writing_;
    int number_;
    bool asked_ = false;
};

Handle Name(const char* name) {
    return Handle::newName(name);
}

}  // namespace

PdfPicture MakePdfPicture(QPDF& pdf, const std::filesystem::path& file, bool turnByRotation,
                          PdfPictureWriting& writing, int number) {
    const std::string bytes = ReadAll(file);
    Handle image = Handle::newStream(&pdf);
    Handle dict = image.getDict();
    dict.replaceKey("/Type", Name("/XObject"));
    dict.replaceKey("/Subtype", Name("/Image"));
    PdfPicture page{image, 0, 0, 0};
    const auto jpeg = ReadJpegHeader(bytes);
    if (jpeg && !JpegIsWhole(bytes)) {
        throw ExportError("图片不完整：" + file.string());
    }
    // A mirrored EXIF turn is no page rotation: such JPEGs are decoded (turned) instead.
    const bool rotationOnly = jpeg && (jpeg->orientation == 1 || jpeg->orientation == 3 ||
                                       jpeg->orientation == 6 || jpeg->orientation == 8);
    if (jpeg && jpeg->precision == 8 && (turnByRotation ? rotationOnly : jpeg->orientation == 1)) {
        page.width = jpeg->width;
        page.height = jpeg->height;
        page.rotate = jpeg->orientation == 3   ? 180
                      : jpeg->orientation == 6 ? 90
                      : jpeg->orientation == 8 ? 270
                                               : 0;
        dict.replaceKey("/Width", Handle::newInteger(jpeg->width));
        dict.replaceKey("/Height", Handle::newInteger(jpeg->height));
        dict.replaceKey("/BitsPerComponent", Handle::newInteger(8));
        dict.replaceKey("/ColorSpace", Name(jpeg->components == 1   ? "/DeviceGray"
                                            : jpeg->components == 4 ? "/DeviceCMYK"
                                                                    : "/DeviceRGB"));
        if (jpeg->components == 4 && jpeg->adobeInverted) {
            dict.replaceKey("/Decode", Handle::parse("[1 0 1 0 1 0 1 0]"));
        }
        image.replaceStreamData(
            std::make_shared<PictureData>(file, Carry::JpegBytes, QSize(page.width, page.height),
                                          writing, number),
            Name("/DCTDecode"), Handle::newNull());
        return page;
    }
    // Copied through only when whole: a file cut between two data chunks has valid chunks and
    // half its rows.
    if (const auto png = ReadPngChunks(bytes); png && png->Passable() && png->Whole()) {
        page.width = png->width;
        page.height = png->height;
        dict.replaceKey("/Width", Handle::newInteger(png->width));
        dict.replaceKey("/Height", Handle::newInteger(png->height));
        dict.replaceKey("/BitsPerComponent", Handle::newInteger(png->bitDepth));
        if (png->colourType == 3) {
            Handle indexed = Handle::newArray();
            indexed.appendItem(Name("/Indexed"));
            indexed.appendItem(Name("/DeviceRGB"));
            indexed.appendItem(
                Handle::newInteger(static_cast<long long>(png->palette.size() / 3) - 1));
            indexed.appendItem(Handle::newString(png->palette));
            dict.replaceKey("/ColorSpace", indexed);
        } else {
            dict.replaceKey("/ColorSpace",
                            Name(png->colourType == 2 ? "/DeviceRGB" : "/DeviceGray"));
        }
        Handle parms = Handle::newDictionary();
        parms.replaceKey("/Predictor", Handle::newInteger(15));
        parms.replaceKey("/Colors", Handle::newInteger(png->Colours()));
        parms.replaceKey("/BitsPerComponent", Handle::newInteger(png->bitDepth));
        parms.replaceKey("/Columns", Handle::newInteger(png->width));
        image.replaceStreamData(
            std::make_shared<PictureData>(file, Carry::PngData, QSize(png->width, png->height),
                                          writing, number),
            Name("/FlateDecode"), parms);
        return page;
    }
    // Everything else is decoded at write time; only its size is needed now.
    const ImageInfo info = ProbeImage(file);
    if (info.format == ImageFormat::NotImage || info.width <= 0 || info.height <= 0) {
        throw ExportError("无法读取图片：" + file.string());
    }
    page.width = info.turned ? info.height : info.width;  // as it shows, EXIF turn made
    page.height = info.turned ? info.width : info.height;
    const QSize decoded = DecodedSize(QSize(page.width, page.height), info.bits);
    dict.replaceKey("/Width", Handle::newInteger(decoded.width()));
    dict.replaceKey("/Height", Handle::newInteger(decoded.height()));
    dict.replaceKey("/BitsPerComponent", Handle::newInteger(8));
    dict.replaceKey("/ColorSpace", Name("/DeviceRGB"));
    image.replaceStreamData(
        std::make_shared<PictureData>(file, Carry::Pixels, decoded, writing, number),
        Handle::newNull(), Handle::newNull());
    return page;
}

}  // namespace tovrin
