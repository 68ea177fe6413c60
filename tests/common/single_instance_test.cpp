/*
 * Starts real copies of the guard_probe program (path from GUARD_PROBE), all sharing one temporary
 * runtime folder, and reads the lines they print to tell which copy registered and which was asked
 * to come forward. The helpers start a copy, wait for a line, collect its exit code or kill it, in
 * that order. One test uses the guard inside the test process instead, and one gives it a folder
 * it cannot use.
 */
#include "common/single_instance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tovrin {
namespace {

// Real copies of a small program around the guard, sharing one runtime folder.
class SingleInstanceGuardTest : public ::testing::Test {
  protected:
    // Error output goes straight to the test's own stderr, so a failing probe's messages are
    // visible; only stdout is read, by WaitForLine.
    std::unique_ptr<QProcess> Start(const char* name) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(GUARD_PROBE), {QString::fromLatin1(name), runtime_.path()});
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Keeps reading while new data arrives within 10 s or whole lines are still buffered. Lines
    // that don't match are consumed and dropped, so a later wait on the same process never sees
    // them again. Returns false after 10 s with nothing new.
    static bool WaitForLine(QProcess& process, const QByteArray& line) {
        while (process.waitForReadyRead(10000) || process.canReadLine()) {
            while (process.canReadLine()) {
                if (process.readLine().trimmed() == line) {
                    return true;
                }
            }
        }
        return false;
    }

    static int ExitCode(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(10000));
        // A crash or kill is reported as -1, so it can never pass for the expected exit code 3.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    static void Stop(QProcess& process) {
        process.kill();
        process.waitForFinished(5000);
    }

    QTemporaryDir runtime_;
};

TEST_F(SingleInstanceGuardTest, LaterCopyActivatesTheFirstAndEnds) {
    auto first = Start(kTovrinInstanceName);
    ASSERT_TRUE(WaitForLine(*first, "registered"));

    auto second = Start(kTovrinInstanceName);
    EXPECT_EQ(ExitCode(*second), 3);
    EXPECT_TRUE(WaitForLine(*first, "activated"));

    // The updater has its own name: it runs beside the main program, and only once itself.
    auto updater = Start(kPellmoorInstanceName);
    EXPECT_TRUE(WaitForLine(*updater, "registered"));
    auto secondUpdater = Start(kPellmoorInstanceName);
    EXPECT_EQ(ExitCode(*secondUpdater), 3);
    EXPECT_TRUE(WaitForLine(*updater, "activated"));

    Stop(*updater);
    Stop(*first);
}

TEST_F(SingleInstanceGuardTest, CrashedCopyFreesItsRegistration) {
    auto first = Start(kTovrinInstanceName);
    ASSERT_TRUE(WaitForLine(*first, "registered"));
    Stop(*first);  // SIGKILL: no clean-up runs

    auto next = Start(kTovrinInstanceName);
    EXPECT_TRUE(WaitForLine(*next, "registered"));
    Stop(*next);
}

// Here the guard lives in the test process. The first call registers without activating anything.
// The second call on the same guard finds its own registration, and the callback given to the
// first call runs, though this call passes none.
TEST_F(SingleInstanceGuardTest, RegisteredCopyActivatesItselfWhenAskedAgain) {
    char name[] = "single_instance_test";
    char* argv[] = {name, nullptr};
    int argc = 1;
    QCoreApplication app(argc, argv);
    SingleInstanceGuard guard(QString::fromLatin1(kTovrinInstanceName), runtime_.path());
    int activations = 0;
    EXPECT_FALSE(guard.IsAlreadyRunning([&] { ++activations; }));
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(guard.IsAlreadyRunning({}));
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceGuardTest, UnusableRuntimeFolderRunsAsIfAlone) {
    // A regular file where the folder should be: the guard cannot be set up.
    QFile blocker(runtime_.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SingleInstanceGuard one(QString::fromLatin1(kTovrinInstanceName), blocker.fileName());
    SingleInstanceGuard two(QString::fromLatin1(kTovrinInstanceName), blocker.fileName());
    // Both guards report that nothing else is running, so a broken runtime folder never keeps the
    // program from starting.
    EXPECT_FALSE(one.IsAlreadyRunning({}));
    EXPECT_FALSE(two.IsAlreadyRunning({}));
}

}  // namespace
}  // namespace tovrin
