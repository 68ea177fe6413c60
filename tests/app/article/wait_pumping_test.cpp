/*
 * Checks that WaitPumping runs queued events while it waits, rounds a wait up to whole slices, and
 * returns at once for zero.
 */
#include "wait_pumping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(WaitPumping, WaitsWholeSlicesAndRunsPendingEvents) {
    char name[] = "wait_pumping_test";
    char* argv[] = {name, nullptr};
    int argc = 1;
    // The zero-delay timer needs an application object to be queued on.
    QCoreApplication app(argc, argv);

    bool ran = false;
    QTimer::singleShot(0, &app, [&] { ran = true; });
    QElapsedTimer timer;
    timer.start();
    WaitPumping(150);
    EXPECT_GE(timer.elapsed(), 200);  // rounded up to two slices
    EXPECT_TRUE(ran);

    timer.restart();
    WaitPumping(0);
    EXPECT_LT(timer.elapsed(), 100);
}

}  // namespace
}  // namespace tovrin
