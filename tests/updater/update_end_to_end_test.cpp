// The whole update with the real programs: a program folder holding Tovrin 2.79 (running) and
// Pellmoor, a local update server offering a signed 2.80, the check accepted in the window.
// Pellmoor ends the running Tovrin, downloads, verifies and installs the update, starts the new
// Tovrin and deletes the archive.

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include "gui_application.h"
#include "main_window.h"
#include "quiet_services.h"
#include "test_files.h"
#include "test_http_server.h"
#include "update_archives.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// Starts programs for real (the updater), and records what it started.
struct StartingServices : test::QuietServices {
    bool StartProgram(const fs::path& program, const std::vector<std::string>& arguments) override {
        started.emplace_back(program, arguments);
        QStringList list;
        for (const auto& argument : arguments) {
            list << QString::fromStdString(argument);
        }
        return QProcess::startDetached(QString::fromStdString(program.string()), list,
                                       QString::fromStdString(program.parent_path().string()));
    }
    std::vector<std::pair<fs::path, std::vector<std::string>>> started;
};

QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

TEST(UpdateEndToEnd, PellmoorReplacesTheRunningProgramWithTheSignedUpdateAndStartsIt) {
    test::EnsureGuiApplication();
    test::TempFolder home;
    const fs::path program = home / "program";
    const fs::path runtime = home / "runtime";
    fs::create_directories(program);
    fs::create_directories(runtime);
    fs::copy_file(TOVRIN_EXE, program / "Tovrin");
    fs::copy_file(PELLMOOR_FOR_TESTS, program / "Pellmoor");

    // The update: a new Tovrin that leaves a mark when it starts, and a new Pellmoor.
    const fs::path server = home / "server";
    fs::create_directories(server);
    const std::string newTovrin = "#!/bin/sh\necho 2.80 > \"$(dirname \"$0\")/started-2.80\"\n";
    test::WriteZip(server / "tovrin-2.80.zip",
                   {{"Tovrin", newTovrin, S_IFREG | 0755}, {"Pellmoor", "the new updater"}});
    QProcess sign;
    sign.start(QStringLiteral("bash"),
               {QStringLiteral(SIGN_TOOL), QStringLiteral("sign"), QStringLiteral(TEST_UPDATE_KEY),
                Q(server / "tovrin-2.80.zip"), QStringLiteral("2.80")});
    ASSERT_TRUE(sign.waitForFinished(60000));
    ASSERT_EQ(sign.exitCode(), 0) << sign.readAllStandardError().toStdString();
    test::TestHttpServer updates([&](const test::Request& request) {
        const std::string name = request.path.substr(request.path.rfind('/') + 1);
        if (request.path.starts_with("/tovrinupdate/") && fs::exists(server / name)) {
            return test::ServeBytes(request, test::ReadFile(server / name));
        }
        return test::Reply{.status = 404, .body = "no"};
    });

    // Tovrin 2.79 runs from the program folder; its guard and settings are the test's own.
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    struct RestoreRuntime {
        QByteArray value;
        ~RestoreRuntime() { qputenv("XDG_RUNTIME_DIR", value); }
    } restore{oldRuntime};
    QProcess running;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOVRIN_HOME"), Q(home / "running-home"));
    running.setProcessEnvironment(environment);
    running.start(Q(program / "Tovrin"), {});
    ASSERT_TRUE(running.waitForStarted(30000));

    // The window's check, accepted.
    StartingServices services;
    Endpoints endpoints;
    endpoints.updateHost = "127.0.0.1";
    endpoints.updatePort = updates.Port();
    std::vector<std::string> asked;
    MainWindow window(
        {.programFolder = program, .endpoints = endpoints, .executableName = "Tovrin"}, services,
        {.message = [&](QWidget*, std::string_view text, std::string_view, MessageIcon,
                        MessageButtons) {
            asked.emplace_back(text);
            return Answer::Yes;
        }});
    QSignalSpy checked(&window.Updates(), &UpdateCheck::finished);
    window.Updates().Run(true);
    ASSERT_TRUE(checked.wait(30000));
    ASSERT_EQ(asked,
              std::vector<std::string>{"发现新版本。当前版本V2.79，最新版本V2.80，是否要升级？"});
    ASSERT_EQ(services.started.size(), 1u);
    EXPECT_EQ(services.started[0].first, program / "Pellmoor");
    EXPECT_EQ(services.started[0].second, (std::vector<std::string>{"-x", "-update"}));

    // Pellmoor ends the running Tovrin, installs, and the new Tovrin starts.
    EXPECT_TRUE(running.waitForFinished(30000));
    EXPECT_EQ(running.exitStatus(), QProcess::CrashExit) << "ended by a signal";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return fs::exists(program / "started-2.80") && !fs::exists(program / "tovrin-2.80.zip");
        },
        60000));
    EXPECT_EQ(test::ReadFile(program / "Tovrin"), newTovrin);
    EXPECT_EQ(test::ReadFile(program / "Pellmoor"), "the new updater");
    EXPECT_FALSE(fs::exists(program / "tovrin-2.80.zip.sig"));
    for (const auto& entry : fs::directory_iterator(program)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

}  // namespace
}  // namespace tovrin
