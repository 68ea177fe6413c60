#include "image_file.h"

#include <QImageReader>

namespace tovrin {

namespace {

void Configure(QImageReader& reader) {
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kImageMemoryLimitMb);
}

}  // namespace

int StoredBitCount(QImage::Format format) {
    switch (format) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
            return 1;
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_Alpha8:
            return 8;
        case QImage::Format_Grayscale16:
            return 16;
        case QImage::Format_RGB32:
        case QImage::Format_RGB888:
        case QImage::Format_BGR888:
        case QImage::Format_RGBX8888:
            return 24;
        case QImage::Format_RGBX64:
            return 48;
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
            return 64;
        case QImage::Format_Invalid:
            return 0;
        default:
            return 32;
    }
}

ImageInfo ProbeImage(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    Configure(reader);
    ImageInfo info;
    if (!reader.canRead()) {
        return info;
    }
    const QByteArray format = reader.format();
    info.format = format == "jpeg"   ? ImageFormat::Jpeg
                  : format == "png"  ? ImageFormat::Png
                  : format == "gif"  ? ImageFormat::Gif
                  : format == "webp" ? ImageFormat::Webp
                                     : ImageFormat::OtherImage;
    const QSize size = reader.size();
    info.width = size.width();
    info.height = size.height();
    info.bits = StoredBitCount(reader.imageFormat());
    info.turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    return info;
}

std::string InfoText(const ImageInfo& info) {
    return std::to_string(info.width) + " x " + std::to_string(info.height) + " x " +
           std::to_string(info.bits);
}

QImage DecodeImage(const std::filesystem::path& file, std::optional<QSize> bound) {
    QImageReader reader(QString::fromStdString(file.string()));
    Configure(reader);
    reader.setAutoTransform(true);
    if (bound) {
        QSize size = reader.size();
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) {
            size.transpose();  // the bound applies to the picture as it shows
        }
        if (size.isValid() && (size.width() > bound->width() || size.height() > bound->height())) {
            QSize scaled = size.scaled(*bound, Qt::KeepAspectRatio);
            if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) {
                scaled.transpose();  // the reader scales before it turns
            }
            reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
        }
    }
    return reader.read();
}

}  // namespace tovrin
