#include "download/segment_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrin {
namespace {

std::vector<ByteRange> TakeAll(SegmentPlan& plan) {
    std::vector<ByteRange> pieces;
    while (const auto piece = plan.Take()) {
        pieces.push_back(*piece);
    }
    return pieces;
}

using R = std::vector<ByteRange>;

TEST(SegmentPlan, SplitsAKnownSizeIntoOnePiecePerConnection) {
    struct Case {
        std::uint64_t size;
        unsigned connections;
        std::uint64_t minShare;
        R expected;
    };
    const Case cases[] = {
        {1000, 4, 10, {{0, 250}, {250, 500}, {500, 750}, {750, 1000}}},
        {1000, 3, 100, {{0, 334}, {334, 668}, {668, 1000}}},
        {1000, 1, 10, {{0, 1000}}},
        {100, 5, 32, {{0, 32}, {32, 64}, {64, 100}}},  // never below the smallest worthwhile part
        {40, 5, 32, {{0, 40}}},                        // a remainder too small to stand alone
        {0, 5, 32, {}},
    };
    for (const auto& c : cases) {
        SegmentPlan plan(c.connections, c.minShare);
        plan.SetSize(c.size);
        EXPECT_EQ(TakeAll(plan), c.expected) << c.size << " over " << c.connections;
        EXPECT_FALSE(plan.HasFree());
    }
}

// The first request asks for everything; once its answer tells the size, it keeps a head longer
// than each other connection's share by minShare and the others share the rest.
TEST(SegmentPlan, TheFirstRequestKeepsAHeadAndTheOthersShareTheRest) {
    struct Case {
        std::uint64_t size;
        unsigned connections;
        std::uint64_t from;  // where the running request starts (after a broken first try)
        ByteRange kept;
        R shares;
    };
    const Case cases[] = {
        {100, 4, 0, {0, 34}, {{34, 56}, {56, 78}, {78, 100}}},
        {30, 4, 0, {0, 20}, {{20, 30}}},  // room for one share only
        {29, 4, 0, {0, 29}, {}},          // a file too small to split costs one request
        {100, 1, 0, {0, 100}, {}},
        {100, 4, 40, {40, 64}, {{64, 76}, {76, 88}, {88, 100}}},
    };
    for (const auto& c : cases) {
        SegmentPlan plan(c.connections, 10);
        if (c.from > 0) {
            plan.MarkReceived({0, c.from});
            ASSERT_EQ(plan.Take(), (ByteRange{0, UINT64_MAX}));
            plan.Give({c.from, UINT64_MAX});
        }
        const auto first = plan.Take();
        ASSERT_EQ(first, (ByteRange{c.from, UINT64_MAX})) << "the whole file from its first byte";
        EXPECT_FALSE(plan.HasFree());
        plan.SetSize(c.size);
        EXPECT_EQ(plan.SplitRunning(*first), c.kept) << c.size << " over " << c.connections;
        EXPECT_EQ(TakeAll(plan), c.shares) << c.size << " over " << c.connections;
    }

    SegmentPlan plan(3, 10);
    // A piece asked for past the end shrinks to what the file has.
    plan.SetSize(95);
    EXPECT_EQ(plan.ClampToSize({100, 110}).Size(), 0u);
    EXPECT_EQ(plan.ClampToSize({90, 110}), (ByteRange{90, 95}));
}

TEST(SegmentPlan, BytesGivenBackAreMergedAndSharedOutAgain) {
    SegmentPlan plan(4, 200);
    plan.SetSize(1000);
    TakeAll(plan);
    plan.Give({900, 1000});
    plan.Give({0, 450});  // two broken pieces
    EXPECT_EQ(plan.FreeBytes(), 550u);
    // Share: 550 / 4 rounds up to 138, raised to the smallest part of 200.
    EXPECT_EQ(TakeAll(plan), (R{{0, 200}, {200, 450}, {900, 1000}}));

    plan.Give({300, 400});
    plan.Give({400, 450});
    plan.Give({200, 300});
    EXPECT_EQ(plan.Take(), (ByteRange{200, 450}));  // adjacent pieces came back as one run
}

TEST(SegmentPlan, ResetStartsTheFileOver) {
    SegmentPlan plan(2, 10);
    plan.SetSize(100);
    TakeAll(plan);
    plan.Reset();
    EXPECT_EQ(plan.FreeBytes(), 100u);
    EXPECT_EQ(TakeAll(plan), (R{{0, 50}, {50, 100}}));
}

TEST(SegmentPlan, IsCompleteOnlyWhenEveryByteOfTheSizeArrived) {
    SegmentPlan plan(2, 10);
    EXPECT_FALSE(plan.Complete()) << "size unknown";
    plan.MarkReceived({0, 40});
    plan.SetSize(100);
    EXPECT_FALSE(plan.Complete());
    plan.MarkReceived({60, 100});
    plan.MarkReceived({30, 50});  // overlaps what is there
    EXPECT_EQ(plan.ReceivedBytes(), 90u);
    EXPECT_FALSE(plan.Complete()) << "a gap of 50 to 60 is left";
    plan.MarkReceived({50, 60});
    EXPECT_TRUE(plan.Complete());
    plan.MarkReceived({90, 200});  // nothing past the size counts
    EXPECT_EQ(plan.ReceivedBytes(), 100u);
    plan.Reset();
    EXPECT_FALSE(plan.Complete());
    EXPECT_EQ(plan.ReceivedBytes(), 0u);

    SegmentPlan empty(2, 10);
    empty.SetSize(0);
    EXPECT_TRUE(empty.Complete());
}

// Bytes an earlier run left are never asked for again; only the gaps are cut into shares.
TEST(SegmentPlan, RestoredBytesLeaveOnlyTheGapsToFetch) {
    SegmentPlan plan(2, 10);
    plan.SetSize(300);
    plan.Restore({0, 50});
    plan.Restore({100, 150});
    plan.Restore({140, 160});  // overlaps the one before
    plan.Restore({290, 400});  // past the size
    EXPECT_EQ(plan.ReceivedBytes(), 120u);
    EXPECT_EQ(plan.Received(), (R{{0, 50}, {100, 160}, {290, 300}}));
    EXPECT_EQ(plan.FreeBytes(), 180u);
    EXPECT_EQ(TakeAll(plan), (R{{50, 100}, {160, 250}, {250, 290}}));

    SegmentPlan whole(2, 10);
    whole.SetSize(100);
    whole.Restore({0, 100});
    EXPECT_FALSE(whole.HasFree());
    EXPECT_TRUE(whole.Complete());
}

}  // namespace
}  // namespace tovrin
