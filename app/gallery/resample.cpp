/*
 * Shrinks a picture in two separable passes with a three-lobe Lanczos kernel. MakeTaps works out,
 * for each output column and each output row, which source pixels contribute and with what
 * normalised weights. ScaleDownLanczos then filters every source row across into a float buffer
 * and filters that buffer down into the RGB32 result. Keeping floats between the passes rounds
 * only once, in Clamped.
 */
#include "resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tovrin {

namespace {

constexpr double kLobes = 3;

// L(x) = 3 sin(πx) sin(πx/3) / (πx)², zero from three out. Near zero the formula divides 0 by 0,
// so its limit, 1, is returned.
double Lanczos(double x) {
    x = std::abs(x);
    if (x < 1e-9) {
        return 1;
    }
    if (x >= kLobes) {
        return 0;
    }
    const double pi = std::numbers::pi * x;
    return kLobes * std::sin(pi) * std::sin(pi / kLobes) / (pi * pi);
}

// For each pixel of the smaller side: the first pixel of the larger one it takes, and the weights
// of those it takes from there on (summing to one).
struct Taps {
    std::vector<int> first;
    // How many of the `width` slots each output pixel uses; fewer near the edges, where the range
    // is cut to the picture.
    std::vector<int> count;
    std::vector<float> weights;  // `width` of them a pixel
    int width = 0;
};

Taps MakeTaps(int from, int to) {
    const double scale = static_cast<double>(from) / to;  // > 1: the filter widens as much
    const double support = kLobes * scale;
    Taps taps;
    // Example: 1000 pixels to 250 gives scale 4, support 12 and 25 slots for each output pixel.
    taps.width = static_cast<int>(std::ceil(2 * support)) + 1;
    taps.first.resize(static_cast<std::size_t>(to));
    taps.count.resize(static_cast<std::size_t>(to));
    taps.weights.assign(static_cast<std::size_t>(to) * taps.width, 0.0f);
    for (int i = 0; i < to; ++i) {
        const double centre =
            (i + 0.5) * scale;  // in the larger side's pixels, their centres at +0.5
        // For that example's pixel 0 the centre is 2 and the range runs from -9, raised to 0, up
        // to 14, so 14 taps are used.
        const int start = std::max(0, static_cast<int>(centre - support + 0.5));
        const int stop = std::min(from, static_cast<int>(centre + support + 0.5));
        double sum = 0;
        float* weights = &taps.weights[static_cast<std::size_t>(i) * taps.width];
        const int count = std::min(stop - start, taps.width);
        for (int n = 0; n < count; ++n) {
            // The distance is divided by scale so the kernel stretches over the larger side. With
            // scale 4, pixels up to 12 away still get weight.
            const double weight = Lanczos((start + n + 0.5 - centre) / scale);
            weights[n] = static_cast<float>(weight);
            sum += weight;
        }
        // Normalising to a sum of one keeps flat areas at their brightness, also at the edges
        // where part of the kernel was cut off.
        for (int n = 0; n < count; ++n) {
            weights[n] = static_cast<float>(weights[n] / sum);
        }
        taps.first[static_cast<std::size_t>(i)] = start;
        taps.count[static_cast<std::size_t>(i)] = count;
    }
    return taps;
}

uchar Clamped(float value) {
    // The negative lobes overshoot at sharp edges, giving values such as -6.4 or 261.3, so each
    // value is rounded and then clamped to 0..255.
    return static_cast<uchar>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

QImage ScaleDownLanczos(const QImage& picture, QSize size) {
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    // The conversion happens first, so even an unchanged size comes back in RGB32 with alpha
    // dropped.
    if (source.size() == size) {
        return source;
    }
    const int width = size.width();
    const Taps across = MakeTaps(source.width(), width);
    const Taps down = MakeTaps(source.height(), size.height());

    // Across first, into rows of floats (three a pixel), then down.
    std::vector<float> rows(static_cast<std::size_t>(source.height()) * width * 3);
    // Every source row is filtered at the target width, so the buffer holds source height × target
    // width × 3 floats.
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        float* out = &rows[static_cast<std::size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            const float* weights = &across.weights[static_cast<std::size_t>(x) * across.width];
            const QRgb* pixels = in + across.first[static_cast<std::size_t>(x)];
            float r = 0, g = 0, b = 0;
            for (int n = 0; n < across.count[static_cast<std::size_t>(x)]; ++n) {
                r += weights[n] * static_cast<float>(qRed(pixels[n]));
                g += weights[n] * static_cast<float>(qGreen(pixels[n]));
                b += weights[n] * static_cast<float>(qBlue(pixels[n]));
            }
            out[3 * x] = r;
            out[3 * x + 1] = g;
            out[3 * x + 2] = b;
        }
    }
    QImage scaled(size, QImage::Format_RGB32);
    std::vector<float> sum(static_cast<std::size_t>(width) * 3);
    // Each output row sums the row-filtered lines named by its vertical taps, all three channels
    // at once, then rounds them into pixels.
    for (int y = 0; y < size.height(); ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* weights = &down.weights[static_cast<std::size_t>(y) * down.width];
        for (int n = 0; n < down.count[static_cast<std::size_t>(y)]; ++n) {
            const float* row =
                &rows[static_cast<std::size_t>(down.first[static_cast<std::size_t>(y)] + n) *
                      width * 3];
            for (int i = 0; i < width * 3; ++i) {
                sum[static_cast<std::size_t>(i)] += weights[n] * row[i];
            }
        }
        auto* out = reinterpret_cast<QRgb*>(scaled.scanLine(y));
        for (int x = 0; x < width; ++x) {
            out[x] = qRgb(Clamped(sum[3 * x]), Clamped(sum[3 * x + 1]), Clamped(sum[3 * x + 2]));
        }
    }
    return scaled;
}

}  // namespace tovrin
