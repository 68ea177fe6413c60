// An hour's worth of articles through the window: the download benchmark's article (150 images
// and a 30 MB video, 61.6 MB) saved again and again under new titles from a server that cuts 10 %
// of its responses and stalls 5 % of them for 30 s. Reports the files intact and failed, the peak
// memory, the open file descriptors before and after (a leak shows as growth), and the longest
// stall of the window's event loop.
//
// usage: bench_soak [ARTICLES [CUT_PERCENT STALL_PERCENT]]   (default 30, 10, 5; runs offscreen;
//        needs bench_net_server beside it)

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <openssl/sha.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "shell/main_window.h"
#include "support/quiet_services.h"

namespace {

namespace fs = std::filesystem;

// Counts the entries of /proc/self/fd, so it works only on Linux; the iterator's own open
// directory is counted too, equally in both calls, so the before and after counts still compare.
int OpenDescriptors() {
    return static_cast<int>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Reads the whole file into memory and hashes it in one call; a file that cannot be opened hashes
// as no bytes, which is why the caller checks that the file exists first.
std::string Sha256(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    char hex[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        // Each step writes two lower-case hex digits and a terminator; the last terminator lands
        // in the array's final byte, so it converts to a 64-character string.
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    }
    return hex;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int articles = argc > 1 ? std::atoi(argv[1]) : 30;
    // The cut and stall percentages are read only when both are given: with just ARTICLES and one
    // more argument, that argument is ignored and 10 and 5 apply.
    const QString cutPercent = argc > 3 ? QString::fromLatin1(argv[2]) : QStringLiteral("10");
    const QString stallPercent = argc > 3 ? QString::fromLatin1(argv[3]) : QStringLiteral("5");
    const fs::path work = fs::temp_directory_path() / "tovrin-soak";
    // Clears what a previous run left behind, so the manifest, page and digests are always this
    // run's.
    fs::remove_all(work);
    fs::create_directories(work / "home");

    // The download benchmark's workload, made the same way (bench/download_bench.py).
    std::mt19937 random(2026);
    // The fixed seed gives the same sizes on every run; the exponent of this normal draw is
    // log-normal with a median of 160000 bytes, and each size is then clamped to 20000 through
    // 1200000 bytes.
    std::normal_distribution<double> gauss(std::log(160000.0), 0.85);
    std::vector<std::pair<std::string, std::size_t>> files;
    for (int i = 1; i <= 150; ++i) {
        const auto size = static_cast<std::size_t>(std::exp(gauss(random)));
        char path[64];
        std::snprintf(path, sizeof path, "/mmbiz_jpg/%05d.jpeg", i);
        files.emplace_back(path, std::clamp<std::size_t>(size, 20000, 1200000));
    }
    files.emplace_back("/video/clip.mp4", 30000000);
    {
        std::ofstream manifest(work / "manifest.txt");
        std::ofstream page(work / "page.html");
        page << "<html><head><meta property=\"og:title\" content=\"{TITLE}\"></head><body>\n";
        int seed = 1;
        for (const auto& [path, size] : files) {
            // Each manifest line is "path size seed", with seeds 1 to 151, one per file.
            manifest << path << ' ' << size << ' ' << seed++ << '\n';
            // Only the images go on the page as img tags; the video is reached through the iframe
            // below.
            if (path.ends_with(".jpeg")) {
                page << "<p><img data-src=\"{ORIGIN}" << path << "?wx_fmt=jpeg\"></p>\n";
            }
        }
        page << "<iframe class=\"video_iframe\" data-src=\"x?vid=wxv_1234567890123456789\">"
                "</iframe></body></html>\n";
    }
    QProcess server;
    server.start(
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_net_server"),
        {QString::fromStdString((work / "manifest.txt").string()),
         QString::fromStdString((work / "digests.txt").string()), QStringLiteral("--cut-percent"),
         cutPercent, QStringLiteral("--stall-percent"), stallPercent, QStringLiteral("--page"),
         QString::fromStdString((work / "page.html").string())});
    // The server's first line of output is its port; it has up to 30 s to print it.
    if (!server.waitForReadyRead(30000)) {
        std::fprintf(stderr, "bench_net_server did not start\n");
        return 1;
    }
    const std::string origin = "http://127.0.0.1:" + server.readLine().trimmed().toStdString();
    std::map<std::string, std::string> digests;
    {
        std::ifstream in(work / "digests.txt");
        std::string path;
        std::string digest;
        while (in >> path >> digest) {
            digests[path] = digest;
        }
    }

    tovrin::test::QuietServices services;
    tovrin::Endpoints endpoints;
    endpoints.wechatHttp = endpoints.wechatHttps = origin;
    int intact = 0;
    int failed = 0;
    qint64 worst = 0;
    // Taken before the window exists, so descriptors the window opens count as growth only if they
    // outlive it.
    const int descriptorsBefore = OpenDescriptors();
    QElapsedTimer total;
    total.start();
    {
        tovrin::MainWindow window(
            {.programFolder = work / "home", .endpoints = endpoints}, services,
            {.message = [](QWidget*, std::string_view, std::string_view, tovrin::MessageIcon,
                           tovrin::MessageButtons) { return tovrin::Answer::Ok; }});
        window.show();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        // Every 5 ms tick records the gap since the last one; ticks at 100 ms and 160 ms make
        // worst 60 ms.
        QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        ticker.start(5);
        tovrin::Session& session = window.GetSession();
        auto* address = window.findChild<QLineEdit*>(QStringLiteral("addressBox"));
        int next = 0;
        bool reading = false;
        QTimer step;
        // Every 100 ms this steps one article on: it waits while the command runs or the
        // downloader is busy, then checks that article's files and starts the next.
        QObject::connect(&step, &QTimer::timeout, &app, [&] {
            if (reading && (session.Command().IsRunning() || session.Downloader().IsBusy())) {
                return;
            }
            if (reading) {  // the article has ended: count its files
                const fs::path folder = work / "home" / "Tovrin" / ("a" + std::to_string(next));
                for (const auto& [path, digest] : digests) {
                    const bool video = path.ends_with(".mp4");
                    const std::string name = path.substr(path.rfind('/') + 1);
                    // Each of the 151 expected files counts once, as intact only if it exists with
                    // the server's digest, so 30 articles give 4530 counts in all.
                    const fs::path file = folder / (video ? "Videos" : "Images") / name;
                    (fs::exists(file) && Sha256(file) == digest ? intact : failed)++;
                }
                // Removing each checked article keeps disk use flat over a long run.
                fs::remove_all(folder);
                reading = false;
                last = clock.elapsed();  // the benchmark's own checking is no stall of the window
            }
            // Tested after the check above, so the last article is counted before the loop quits.
            if (next == articles) {
                app.quit();
                return;
            }
            ++next;
            address->setText(QString::fromStdString(origin + "/s/a" + std::to_string(next)));
            window.DownloadAddress();
            reading = true;
            std::printf("article %d at %.0f s\n", next,
                        static_cast<double>(total.elapsed()) / 1000);
            std::fflush(stdout);
        });
        step.start(100);
        app.exec();
    }
    rusage usage{};
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 below gives megabytes.
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "%d articles in %.0f s: %d files intact, %d failed; peak memory %.1f MB; "
        "open descriptors %d before, %d after; longest stall of the window %lld ms\n",
        articles, static_cast<double>(total.elapsed()) / 1000, intact, failed,
        static_cast<double>(usage.ru_maxrss) / 1024, descriptorsBefore, OpenDescriptors(), worst);
    // Closes the server's standard input and waits up to 10 s for it to end before the work folder
    // is removed.
    server.closeWriteChannel();
    server.waitForFinished(10000);
    fs::remove_all(work);
    return 0;
}
