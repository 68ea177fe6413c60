// Downloads a list of files with the program's downloader, the way the queue does: every file
// added and started in page order, five at a time, several connections each. Prints the wall time
// and the peak memory of the process.
//
// usage: bench_download_driver LIST CONNECTIONS  (TOVRIN_MIN_SHARE=BYTES tries another share)
// LIST lines: "<url> <local file>"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "download/multi_downloader.h"

namespace {

long PeakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmHWM:" && status >> value) {
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIST CONNECTIONS\n", argv[0]);
        return 2;
    }
    const unsigned connections = static_cast<unsigned>(std::stoul(argv[2]));
    tovrin::DownloaderOptions options;
    if (const char* share = std::getenv("TOVRIN_MIN_SHARE")) {
        options.minShare = std::stoull(share);
    }
    tovrin::MultiDownloader downloader(options);
    std::ifstream list(argv[1]);
    std::string url;
    std::string file;
    std::set<tovrin::DownloadId> pending;
    int failed = 0;
    QObject::connect(&downloader, &tovrin::MultiDownloader::processCompleted, &app,
                     [&](tovrin::DownloadId id) {
                         failed += downloader.State(id) != tovrin::DownloadState::Done;
                         pending.erase(id);
                         if (pending.empty()) {
                             app.quit();
                         }
                     });
    QElapsedTimer timer;
    timer.start();
    while (list >> url >> file) {
        const auto id = downloader.Add({url, file, connections, tovrin::DownloadPriority::Normal});
        pending.insert(id);
        downloader.Start(id);
    }
    if (!pending.empty()) {
        app.exec();
    }
    std::printf("seconds %.3f peak_kb %ld failed %d\n", timer.nsecsElapsed() / 1e9, PeakKilobytes(),
                failed);
    return failed == 0 ? 0 : 1;
}
