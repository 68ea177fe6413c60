// The gallery on a folder of 200 article pictures: how soon the first screenful of thumbnails is
// shown with an empty thumbnail cache and with a full one, how long each picture takes when all
// 200 are made (against vipsthumbnail on the same files), and the longest stall of the event loop
// meanwhile (a 5 ms timer measures the gaps between its ticks; TOVRIN_STALL_TRACE=1 names the
// events that took 15 ms or more).
//
// usage: bench_gallery IMAGES_DIR [ROUNDS]   (IMAGES_DIR: the benchmark photographs; offscreen)

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gallery/gallery_model.h"
#include "shell/gallery_view.h"
#include "stall_trace.h"

namespace {

namespace fs = std::filesystem;
using tovrin::GalleryModel;

// The folder holds this many copies, and Measure ends only after the model's settled signal has
// come this many times.
constexpr int kPictures = 200;

struct Load {
    double firstScreenMs = 0;  // every thumbnail in view shown
    double allMs = 0;          // every thumbnail made
    // This is the largest gap between two ticks of the 5 ms timer, so an event loop that is never
    // blocked still reads about 5.
    qint64 worstStallMs = 0;
};

// Returns true for any state but Loading. The query itself starts the row's thumbnail, which the
// loop at the first screenful relies on.
bool Settled(const GalleryModel& model, int row) {
    return model.data(model.index(row), GalleryModel::StateRole).toInt() != GalleryModel::Loading;
}

// Opens the folder in a gallery of a usual window's size, waits for the thumbnails in view, then
// asks for all the others.
Load Measure(const fs::path& folder, const fs::path& cache) {
    // Each call makes its own model and view. A second call on the same cache folder finds the
    // thumbnails the first one made, which is the cached measurement.
    GalleryModel model{tovrin::ThumbnailCache(cache)};
    tovrin::GalleryView view(model);
    // The window's size decides which rows count as the first screenful.
    view.resize(960, 640);
    view.show();

    QElapsedTimer clock;
    qint64 last = 0;
    Load load;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // Each tick records the gap since the previous one; `last` starts at 0 because the clock
    // starts just before the timer.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        load.worstStallMs = std::max(load.worstStallMs, now - last);
        last = now;
    });
    // Only rows whose rectangle meets the viewport count, and every row is checked again at each
    // settled signal.
    const auto visibleSettled = [&] {
        for (int row = 0; row < model.Count(); ++row) {
            const QRect rect = view.visualRect(model.index(row));
            if (rect.intersects(view.viewport()->rect()) && !Settled(model, row)) {
                return false;
            }
        }
        return true;
    };
    int settled = 0;
    QEventLoop loop;
    bool allRequested = false;
    QObject::connect(&model, &GalleryModel::settled, [&] {
        ++settled;
        // `allRequested` makes sure the first-screen time is recorded once and the rest of the
        // rows are asked for once.
        if (!allRequested && visibleSettled()) {
            load.firstScreenMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            allRequested = true;
            for (int row = 0; row < model.Count(); ++row) {
                Settled(model, row);  // asking for the state starts the thumbnail
            }
        }
        if (settled == kPictures) {
            load.allMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    });
    clock.start();
    ticker.start(5);
    model.FillFromFolder(folder);
    loop.exec();
    return load;
}

// Runs one vipsthumbnail process for all files, writing 128×128 PNGs into an emptied folder. The
// time includes starting the process, and a run that exceeds ten minutes or exits non-zero gives
// -1.
double VipsThumbnailMs(const std::vector<fs::path>& files, const fs::path& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("128x128"), QStringLiteral("-o"),
                          QString::fromStdString((out / "%s.png").string())};
    for (const auto& file : files) {
        arguments << QString::fromStdString(file.string());
    }
    QElapsedTimer clock;
    clock.start();
    QProcess vips;
    vips.start(QStringLiteral("vipsthumbnail"), arguments);
    if (!vips.waitForFinished(600000) || vips.exitCode() != 0) {
        return -1;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With an even count this is the upper middle: of four values, the third smallest.
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench_gallery IMAGES_DIR [ROUNDS]\n", stderr);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tovrin::bench::TracingApplication app(argc, argv);
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(argv[1])) {
        if (tovrin::HasPictureExtension(entry.path())) {
            sources.push_back(entry.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    if (sources.empty()) {
        std::fputs("no pictures in IMAGES_DIR\n", stderr);
        return 2;
    }
    // Defaults to 3; zero, negative or unparsed counts give 1.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // The process id keeps simultaneous runs apart, and the folder is removed at the end.
    const fs::path work =
        fs::temp_directory_path() / ("tovrin-gallery-" + std::to_string(::getpid()));
    const fs::path folder = work / "article";
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int i = 0; i < kPictures; ++i) {
        char name[16];
        // Zero-padded names keep sorting order equal to number order. With three sources, picture
        // 4 is again a copy of the first.
        std::snprintf(name, sizeof name, "%05d", i + 1);
        const fs::path& source = sources[static_cast<std::size_t>(i) % sources.size()];
        files.push_back(folder / (name + source.extension().string()));
        fs::copy_file(source, files.back());
    }

    std::vector<double> coldFirst, cachedFirst, coldAll, cachedAll, vips;
    qint64 worst = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round gets a fresh cache folder, so its first Measure starts with an empty cache.
        const fs::path cache = work / ("cache" + std::to_string(round));
        const Load cold = Measure(folder, cache);
        const Load cached = Measure(folder, cache);
        coldFirst.push_back(cold.firstScreenMs);
        coldAll.push_back(cold.allMs);
        cachedFirst.push_back(cached.firstScreenMs);
        cachedAll.push_back(cached.allMs);
        worst = std::max({worst, cold.worstStallMs, cached.worstStallMs});
        vips.push_back(VipsThumbnailMs(files, work / "vips"));
        std::printf(
            "round %d: first screen %.0f ms cold, %.0f ms cached; all %.0f ms cold, "
            "%.0f ms cached; vipsthumbnail %.0f ms; longest stall %lld ms\n",
            round + 1, cold.firstScreenMs, cached.firstScreenMs, cold.allMs, cached.allMs,
            vips.back(), std::max(cold.worstStallMs, cached.worstStallMs));
    }
    std::printf("\n%d pictures, medians of %d rounds:\n", kPictures, rounds);
    std::printf("  first screenful: %.0f ms cold, %.0f ms from the cache\n", Median(coldFirst),
                Median(cachedFirst));
    // The ratio is of the medians of the totals; the per-picture figures divide those medians by
    // 200.
    std::printf("  per picture, cold: ours %.2f ms, vipsthumbnail %.2f ms (ratio %.2f)\n",
                Median(coldAll) / kPictures, Median(vips) / kPictures,
                Median(coldAll) / Median(vips));
    std::printf("  per picture from the cache: %.2f ms\n", Median(cachedAll) / kPictures);
    std::printf("  longest stall of the event loop: %lld ms (timer period 5 ms)\n", worst);
    fs::remove_all(work);
    return 0;
}
