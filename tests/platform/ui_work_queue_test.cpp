/*
 * Posts three pieces of work to UiWorkQueue from another thread, the middle one throwing, then
 * waits on the event loop until the other two have run in order. The thrown text must land in
 * EscapedErrors, and a fourth post afterwards must still run.
 */
#include "platform/ui_work_queue.h"

#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/test_files.h"

namespace tovrin {
namespace {

TEST(UiWorkQueue, RunsWorkInOrderAndGoesOnAfterAnError) {
    test::EnsureCoreApplication();
    // Cleared first because EscapedErrors is one static list shared by every test in the process.
    test::EscapedErrors().clear();
    UiWorkQueue queue;
    std::vector<int> ran;
    std::thread poster([&] {
        queue.Post([&] { ran.push_back(1); });
        queue.Post([] { throw std::runtime_error("broken work"); });
        queue.Post([&] { ran.push_back(2); });
    });
    poster.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 10000));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(test::EscapedErrors(), std::vector<std::string>{"broken work"});
    queue.Post([&] { ran.push_back(3); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3; }, 10000));
}

}  // namespace
}  // namespace tovrin
