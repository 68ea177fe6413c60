// How long the window's event loop can stall while an article of 500 images (20 to 320 KB) is
// read and downloaded from a local server that models a network: a 5 ms timer measures the
// longest gap between its ticks. TOVRIN_STALL_TRACE=1 names the events that took 15 ms or more.
//
// usage: bench_ui_stall   (runs offscreen)

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "shell/address_box.h"
#include "shell/main_window.h"
#include "stall_trace.h"
#include "support/quiet_services.h"
#include "support/test_files.h"
#include "support/wechat_fixture_server.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tovrin::bench::TracingApplication app(argc, argv);
    // The network of the download benchmark: 30 ms to the first byte, 2 MB/s per connection.
    tovrin::test::WeChatFixtureServer server({std::chrono::milliseconds(30), 2'000'000});
    std::string page = "<html><head><meta property=\"og:title\" content=\"五百\"></head><body>";
    for (int i = 1; i <= 500; ++i) {
        page += "<p><img data-src=\"https://mmbiz.qpic.cn/mmbiz_jpg/" + std::to_string(i) +
                "/640?wx_fmt=jpeg\"></p>\n";
        server.SetFileSize("/mmbiz_jpg/" + std::to_string(i) + "/640", 20000 + 600 * i);
    }
    const std::string url = server.AddPage("five-hundred", page + "</body></html>");

    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("tovrin-ui-stall-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    tovrin::test::QuietServices services;
    tovrin::Endpoints endpoints;
    endpoints.wechatHttp = endpoints.wechatHttps = endpoints.voice = endpoints.tencentVideo =
        server.Origin();
    {
        tovrin::MainWindow window(
            {.programFolder = home, .endpoints = endpoints}, services,
            {.message = [](QWidget*, std::string_view, std::string_view, tovrin::MessageIcon,
                           tovrin::MessageButtons) { return tovrin::Answer::Ok; }});
        window.show();

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 worst = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        bool finished = false;
        QObject::connect(&window.GetSession().Command(), &tovrin::ArticleCommand::finished, &app,
                         [&](bool) { finished = true; });
        QTimer done;
        QObject::connect(&done, &QTimer::timeout, &app, [&] {
            if (finished && !window.GetSession().Downloader().IsBusy()) {
                app.quit();
            }
        });
        window.findChild<QLineEdit*>(QStringLiteral("addressBox"))
            ->setText(QString::fromStdString(url));
        clock.start();
        ticker.start(5);
        done.start(50);
        window.DownloadAddress();
        app.exec();
        std::printf(
            "500 images in %.2f s; longest stall of the window's event loop: %lld ms "
            "(timer period 5 ms)\n",
            static_cast<double>(clock.elapsed()) / 1000.0, worst);
    }
    std::filesystem::remove_all(home);
    return 0;
}
