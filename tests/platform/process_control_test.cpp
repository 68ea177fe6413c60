// Ending the running copies of one program: only the processes of that very file, and those that
// ignore the request to end are ended anyway.

#include "platform/process_control.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_files.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// Starts `program` with `arguments`; once it has printed its first line, when `waitForLine`.
void Start(QProcess& process, const fs::path& program, const QStringList& arguments,
           bool waitForLine = false) {
    process.start(QString::fromStdString(program.string()), arguments);
    ASSERT_TRUE(process.waitForStarted(10000));
    if (waitForLine) {
        ASSERT_TRUE(process.waitForReadyRead(10000));
    }
}

ProcessId Id(const QProcess& process) {
    return static_cast<ProcessId>(process.processId());
}

TEST(ProcessControl, EndsOnlyTheProcessesOfThatVeryFileEvenWhenTheyIgnoreTheRequest) {
    test::TempFolder home;
    for (const char* folder : {"ours", "other"}) {
        fs::create_directories(home / folder);
        fs::copy_file("/bin/sleep", home / folder / "Tovrin");
    }
    fs::copy_file("/bin/sh", home / "ours" / "Stubborn");

    QProcess ours;
    QProcess other;
    QProcess stubborn;
    Start(ours, home / "ours" / "Tovrin", {QStringLiteral("60")});
    Start(other, home / "other" / "Tovrin", {QStringLiteral("60")});
    // Ignores SIGTERM, says so, then waits on its input for ever.
    Start(stubborn, home / "ours" / "Stubborn",
          {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo ready; read line")}, true);

    EXPECT_EQ(FindProcessesOf(home / "ours" / "Tovrin"), std::vector<ProcessId>{Id(ours)});
    EXPECT_EQ(FindProcessesOf(home / "ours" / "." / "Tovrin"), std::vector<ProcessId>{Id(ours)})
        << "the same file by another spelling";
    EXPECT_TRUE(FindProcessesOf(home / "ours" / "Missing").empty());

    const std::vector<ProcessId> ending = {Id(ours), Id(stubborn)};
    EXPECT_TRUE(EndProcesses(ending, std::chrono::milliseconds(300)));
    ASSERT_TRUE(ours.waitForFinished(10000));
    ASSERT_TRUE(stubborn.waitForFinished(10000));
    EXPECT_EQ(ours.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(stubborn.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(other.state(), QProcess::Running) << "a program of the same name elsewhere lives on";
    EXPECT_TRUE(EndProcesses(ending, std::chrono::milliseconds(300))) << "gone ones are skipped";

    other.kill();
    other.waitForFinished(10000);
}

}  // namespace
}  // namespace tovrin
