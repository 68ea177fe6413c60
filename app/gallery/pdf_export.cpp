#include "pdf_export.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QImage>

#include <memory>
#include <optional>

#include "gallery/image_file.h"
#include "gallery/jpeg_header.h"
#include "gallery/png_chunks.h"
#include "platform/atomic_file.h"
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

// Gives qpdf a picture's data while it writes the file, one picture at a time.
class PictureData : public Handle::StreamDataProvider {
  public:
    PictureData(std::filesystem::path file, Carry carry, std::function<void()> first)
        : file_(std::move(file)), carry_(carry), first_(std::move(first)) {}

    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        if (first_) {
            first_();  // progress and cancel; once per picture
            first_ = nullptr;
        }
        std::string data;
        if (carry_ == Carry::JpegBytes) {
            data = ReadAll(file_);
        } else if (carry_ == Carry::PngData) {
            data = ReadPngChunks(ReadAll(file_)).value_or(PngChunks{}).data;
        } else {
            const QImage rgb = Flattened(DecodeImage(file_));
            data.reserve(static_cast<std::size_t>(rgb.width()) * rgb.height() * 3);
            for (int y = 0; y < rgb.height(); ++y) {
                data.append(reinterpret_cast<const char*>(rgb.constScanLine(y)),
                            static_cast<std::size_t>(rgb.width()) * 3);
            }
        }
        pipeline->write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        pipeline->finish();
    }

    // Transparency laid on white, as a page shows it.
    static QImage Flattened(const QImage& image) {
        QImage white(image.size(), QImage::Format_RGB888);
        white.fill(Qt::white);
        if (!image.isNull()) {
            QImage source = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
                uchar* out = white.scanLine(y);
                for (int x = 0; x < image.width(); ++x) {
                    const int alpha = qAlpha(in[x]);
                    out[3 * x] =
                        static_cast<uchar>((qRed(in[x]) * alpha + 255 * (255 - alpha)) / 255);
                    out[3 * x + 1] =
                        static_cast<uchar>((qGreen(in[x]) * alpha + 255 * (255 - alpha)) / 255);
                    out[3 * x + 2] =
                        static_cast<uchar>((qBlue(in[x]) * alpha + 255 * (255 - alpha)) / 255);
                }
            }
        }
        return white;
    }

  private:
    std::filesystem::path file_;
    Carry carry_;
    std::function<void()> first_;
};

Handle Name(const char* name) {
    return Handle::newName(name);
}

struct Page {
    Handle image;
    int width;  // pixels, as stored
    int height;
    int rotate;  // degrees, clockwise
};

// The image object of one picture, and how its page is turned.
Page MakeImage(QPDF& pdf, const std::filesystem::path& file, std::function<void()> first) {
    const std::string bytes = ReadAll(file);
    Handle image = Handle::newStream(&pdf);
    Handle dict = image.getDict();
    dict.replaceKey("/Type", Name("/XObject"));
    dict.replaceKey("/Subtype", Name("/Image"));
    Page page{image, 0, 0, 0};
    const auto jpeg = ReadJpegHeader(bytes);
    // A mirrored EXIF turn is no page rotation: such JPEGs are decoded (turned) instead.
    const bool rotationOnly = jpeg && (jpeg->orientation == 1 || jpeg->orientation == 3 ||
                                       jpeg->orientation == 6 || jpeg->orientation == 8);
    if (jpeg && jpeg->precision == 8 && rotationOnly) {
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
        image.replaceStreamData(std::make_shared<PictureData>(file, Carry::JpegBytes, first),
                                Name("/DCTDecode"), Handle::newNull());
        return page;
    }
    if (const auto png = ReadPngChunks(bytes); png && png->Passable()) {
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
        image.replaceStreamData(std::make_shared<PictureData>(file, Carry::PngData, first),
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
    dict.replaceKey("/Width", Handle::newInteger(page.width));
    dict.replaceKey("/Height", Handle::newInteger(page.height));
    dict.replaceKey("/BitsPerComponent", Handle::newInteger(8));
    dict.replaceKey("/ColorSpace", Name("/DeviceRGB"));
    image.replaceStreamData(std::make_shared<PictureData>(file, Carry::Pixels, first),
                            Handle::newNull(), Handle::newNull());
    return page;
}

}  // namespace

Status WritePdf(const std::vector<std::filesystem::path>& pictures,
                const std::filesystem::path& target, const ExportProgress& progress) {
    return Exporting([&] {
        const int total = static_cast<int>(pictures.size());
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper pages(pdf);
        for (int i = 0; i < total; ++i) {
            progress.Step(0, total);  // cancelled while the pages are laid out
            const Page made = MakeImage(pdf, pictures[static_cast<std::size_t>(i)],
                                        [&progress, i, total] { progress.Step(i, total); });
            // 96 pixels an inch, as browsers and most tools show a picture.
            const double width = made.width * 0.75;
            const double height = made.height * 0.75;
            Handle resources = Handle::newDictionary();
            Handle objects = Handle::newDictionary();
            objects.replaceKey("/Im0", made.image);
            resources.replaceKey("/XObject", objects);
            char drawing[96];
            std::snprintf(drawing, sizeof drawing, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q", width,
                          height);
            Handle page = Handle::newDictionary();
            page.replaceKey("/Type", Name("/Page"));
            page.replaceKey("/MediaBox", Handle::newArray(Handle::Rectangle(0, 0, width, height)));
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", Handle::newStream(&pdf, drawing));
            if (made.rotate != 0) {
                page.replaceKey("/Rotate", Handle::newInteger(made.rotate));
            }
            pages.addPage(pdf.makeIndirectObject(page), false);
        }
        RemoveStaleTemporaries(target);  // what an export of this file killed midway left
        PendingFile file = Require(PendingFile::Create(target));
        try {
            QPDFWriter writer(pdf, file.Path().c_str());
            writer.setStaticID(false);
            writer.setStreamDataMode(
                qpdf_s_compress);  // lossless Flate for what is not yet filtered
            writer.write();
        } catch (const QPDFExc&) {
            throw ExportError("无法写入 PDF 文件：" + target.string());
        } catch (const std::runtime_error& error) {
            if (dynamic_cast<const ExportError*>(&error)) {
                throw;
            }
            throw ExportError("无法写入 PDF 文件：" + target.string());
        }
        progress.Step(total, total);
        Require(file.Commit());
    });
}

}  // namespace tovrin
