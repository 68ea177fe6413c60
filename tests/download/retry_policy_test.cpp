#include "download/retry_policy.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using Decision = RetryState::Decision;

TEST(RetryState, RetriesAtOnceAfterDataBacksOffWithoutAndGivesUp) {
    const RetryRules rules{.tries = 5, .delay = 200ms, .delayCap = 700ms, .giveUpAfter = 60s};
    const DownloadClock::time_point t0{};
    RetryState state(t0);
    // Each step: a failure after `moved` bytes at second `at`, and what follows.
    struct Step {
        std::uint64_t moved;
        int at;
        bool permanent;
        Decision expected;
    };
    const Step steps[] = {
        {0, 1, false, {Decision::RetryLater, 200ms}},
        {0, 2, false, {Decision::RetryLater, 400ms}},
        {0, 3, false, {Decision::RetryLater, 700ms}},  // doubled, then capped
        {50000, 4, false, {Decision::RetryNow}},       // it answered, then broke
        {0, 5, false, {Decision::GiveUp}},             // the fifth failure
    };
    for (const auto& step : steps) {
        const auto now = t0 + std::chrono::seconds(step.at);
        state.NoteBytes(step.moved, now, rules);
        EXPECT_EQ(state.Failed(step.moved > 0, step.permanent, now, rules), step.expected)
            << "at " << step.at;
    }
    state.Restart(t0 + 10s);  // the user starts it again: every try is back
    EXPECT_EQ(state.Failed(false, false, t0 + 11s, rules), (Decision{Decision::RetryLater, 200ms}));
    EXPECT_EQ(state.Failed(false, true, t0 + 12s, rules), (Decision{Decision::GiveUp}));
}

TEST(RetryState, GivesUpWhenTooLittleArrivesForTooLong) {
    const RetryRules rules{.tries = 100, .giveUpAfter = 120s, .progressQuantum = 16384};
    const DownloadClock::time_point t0{};
    RetryState dripping(t0);
    for (int second = 20; second < 120; second += 20) {
        dripping.NoteBytes(40, t0 + std::chrono::seconds(second), rules);  // 2 bytes a second
        EXPECT_EQ(dripping.Failed(true, false, t0 + std::chrono::seconds(second), rules).action,
                  Decision::RetryNow);
    }
    EXPECT_EQ(dripping.Failed(true, false, t0 + 121s, rules).action, Decision::GiveUp);

    RetryState flowing(t0);  // breaks often but moves data: never given up for time
    for (int second = 20; second <= 400; second += 20) {
        flowing.NoteBytes(20000, t0 + std::chrono::seconds(second), rules);
        EXPECT_EQ(flowing.Failed(true, false, t0 + std::chrono::seconds(second), rules).action,
                  Decision::RetryNow);
    }
}

}  // namespace
}  // namespace tovrin
