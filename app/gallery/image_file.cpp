#include "image_file.h"

#include <QImageReader>

#include <algorithm>
#include <array>
#include <string_view>

#include "common/text_helpers.h"
#include "platform/file_bytes.h"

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

bool IsSoundFile(const std::filesystem::path& file) {
    static constexpr std::array<std::string_view, 9> kSoundNames = {
        ".mp3", ".m4a", ".aac", ".ogg", ".oga", ".flac", ".wav", ".amr", ".silk"};
    const std::string bytes = ReadFileBytes(file, 16).value_or(std::string());
    const std::string_view head(bytes);
    const auto part = [&](std::size_t at, std::size_t length) {
        return at <= head.size() ? head.substr(at, length) : std::string_view();
    };
    const unsigned first = head.size() >= 2 ? static_cast<unsigned char>(head[0]) : 0u;
    const unsigned second = head.size() >= 2 ? static_cast<unsigned char>(head[1]) : 0u;
    const bool soundContent =
        head.starts_with("ID3") || (first == 0xFF && (second & 0xE0) == 0xE0) ||  // MP3, AAC
        (part(4, 4) == "ftyp" && (part(8, 2) == "M4" || part(8, 2) == "F4")) ||
        head.starts_with("OggS") || head.starts_with("fLaC") || head.starts_with("#!AMR") ||
        head.starts_with("#!SILK") || (head.starts_with("RIFF") && part(8, 4) == "WAVE");
    const std::string extension = LowerAscii(file.extension().string());
    const bool soundName =
        std::find(kSoundNames.begin(), kSoundNames.end(), extension) != kSoundNames.end();
    return (soundContent || soundName) && ProbeImage(file).format == ImageFormat::NotImage;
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
