#include "gif_export.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <QImage>
#include <QPainter>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <QThread>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>

#include "gallery/image_file.h"
#include "gallery/resample.h"
#include "platform/atomic_file.h"

namespace tovrin {

namespace {

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
struct AttrFree {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct ImageFree {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct ResultFree {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};
struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// libimagequant's settings, measured against gifski on photographs (see bench/README.md).
constexpr int kQuantizeSpeed = 4;
constexpr int kQuantizeQuality = 90;  // fewer than 256 colours where they do as well
constexpr float kDithering = 0.25f;   // a light one: smooth skies without the noise

QSize Fit(QSize size, int maxSide) {
    if (size.width() > maxSide || size.height() > maxSide) {
        size = size.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
    }
    return size.expandedTo(QSize(1, 1));
}

// The picture as one frame of the canvas: laid on white, scaled to fit (never up) with a Lanczos
// filter, centred. A large picture is first decoded at no more than twice the frame's size.
QImage Frame(const std::filesystem::path& file, QSize canvas) {
    QImage picture = DecodeImage(file, canvas * 2);
    if (picture.isNull()) {
        throw ExportError("无法读取图片：" + file.string());
    }
    if (picture.hasAlphaChannel()) {
        // On white before scaling, so that the filter never mixes in the colour of what is clear.
        QImage white(picture.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        QPainter(&white).drawImage(0, 0, picture);
        picture = std::move(white);
    }
    QSize fitted = picture.size();
    if (fitted.width() > canvas.width() || fitted.height() > canvas.height()) {
        fitted = fitted.scaled(canvas, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    picture = ScaleDownLanczos(picture, fitted);
    QImage frame(canvas, QImage::Format_RGBA8888);
    frame.fill(Qt::white);
    const int left = (canvas.width() - picture.width()) / 2;
    const int top = (canvas.height() - picture.height()) / 2;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uchar* out = frame.scanLine(top + y) + 4 * left;
        for (int x = 0; x < picture.width(); ++x) {
            out[4 * x] = static_cast<uchar>(qRed(in[x]));
            out[4 * x + 1] = static_cast<uchar>(qGreen(in[x]));
            out[4 * x + 2] = static_cast<uchar>(qBlue(in[x]));
        }
    }
    return frame;
}

// A frame reduced to a palette of its own and the index of each pixel.
struct PalettedFrame {
    std::vector<GifColorType> colours;  // a power of two of them, as a GIF colour table must be
    std::vector<unsigned char> indexes;
};

PalettedFrame Quantize(const std::filesystem::path& file, QSize canvas) {
#ifdef _OPENMP
    // Frames are made one per core already; a team of libimagequant's own in each would only
    // spin on the cores the others use.
    omp_set_num_threads(1);
#endif
    const QImage frame = Frame(file, canvas);
    const auto fail = [&file] { return ExportError("无法转换图片：" + file.string()); };
    std::unique_ptr<liq_attr, AttrFree> attr(liq_attr_create());
    liq_set_speed(attr.get(), kQuantizeSpeed);
    liq_set_quality(attr.get(), 0, kQuantizeQuality);
    std::unique_ptr<liq_image, ImageFree> image(
        liq_image_create_rgba(attr.get(), frame.constBits(), frame.width(), frame.height(), 0));
    liq_result* quantized = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &quantized) != LIQ_OK) {
        throw fail();
    }
    std::unique_ptr<liq_result, ResultFree> result(quantized);
    liq_set_dithering_level(result.get(), kDithering);
    PalettedFrame paletted;
    paletted.indexes.resize(static_cast<std::size_t>(frame.width()) * frame.height());
    if (liq_write_remapped_image(result.get(), image.get(), paletted.indexes.data(),
                                 paletted.indexes.size()) != LIQ_OK) {
        throw fail();
    }
    const liq_palette* palette = liq_get_palette(result.get());
    std::size_t size = 2;
    while (size < palette->count) {
        size *= 2;
    }
    paletted.colours.resize(size);
    for (unsigned c = 0; c < palette->count; ++c) {
        paletted.colours[c] = {palette->entries[c].r, palette->entries[c].g, palette->entries[c].b};
    }
    return paletted;
}

void Check(bool ok, const std::filesystem::path& target) {
    if (!ok) {
        throw ExportError("无法写入 GIF 文件：" + target.string());
    }
}

}  // namespace

Status WriteGif(const std::vector<std::filesystem::path>& pictures,
                const std::filesystem::path& target, const ExportProgress& progress) {
    return Exporting([&] {
        const int total = static_cast<int>(pictures.size());
        // The canvas: every picture fitted to the longest side allowed, the largest of them.
        QSize canvas(1, 1);
        for (const auto& file : pictures) {
            progress.Step(0, total);
            const ImageInfo info = ProbeImage(file);
            if (info.format == ImageFormat::NotImage) {
                throw ExportError("无法读取图片：" + file.string());
            }
            const QSize shown =
                info.turned ? QSize(info.height, info.width) : QSize(info.width, info.height);
            canvas = canvas.expandedTo(Fit(shown, kGifMaxSide));
        }

        RemoveStaleTemporaries(target);  // what an export of this file killed midway left
        PendingFile file = Require(PendingFile::Create(target));
        int error = 0;
        std::unique_ptr<GifFileType, GifCloser> gif(
            EGifOpenFileName(file.Path().c_str(), false, &error));
        Check(gif != nullptr, target);
        EGifSetGifVersion(gif.get(), true);
        Check(
            EGifPutScreenDesc(gif.get(), canvas.width(), canvas.height(), 8, 0, nullptr) == GIF_OK,
            target);
        // Repeated for ever: the application block "NETSCAPE2.0" with a loop count of 0.
        const unsigned char loop[] = {1, 0, 0};
        Check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                  EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0") == GIF_OK &&
                  EGifPutExtensionBlock(gif.get(), 3, loop) == GIF_OK &&
                  EGifPutExtensionTrailer(gif.get()) == GIF_OK,
              target);

        // Frames are made ahead, one per core, and written in order; only those few are in memory.
        const std::size_t ahead =
            static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
        std::deque<std::future<PalettedFrame>> pending;
        std::size_t next = 0;
        for (int i = 0; i < total; ++i) {
            progress.Step(i, total);
            while (next < pictures.size() && pending.size() < ahead) {
                pending.push_back(
                    std::async(std::launch::async, Quantize, pictures[next++], canvas));
            }
            PalettedFrame frame = pending.front().get();
            pending.pop_front();
            std::unique_ptr<ColorMapObject, MapFree> map(
                GifMakeMapObject(static_cast<int>(frame.colours.size()), frame.colours.data()));
            const unsigned char control[] = {0x04, kGifFrameDelay & 0xFF, kGifFrameDelay >> 8, 0};
            Check(map &&
                      EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
                      EGifPutImageDesc(gif.get(), 0, 0, canvas.width(), canvas.height(), false,
                                       map.get()) == GIF_OK,
                  target);
            for (int y = 0; y < canvas.height(); ++y) {
                Check(
                    EGifPutLine(gif.get(),
                                frame.indexes.data() + static_cast<std::size_t>(y) * canvas.width(),
                                canvas.width()) == GIF_OK,
                    target);
            }
        }
        Check(EGifCloseFile(gif.release(), &error) == GIF_OK, target);
        progress.Step(total, total);
        Require(file.Commit());
    });
}

}  // namespace tovrin
