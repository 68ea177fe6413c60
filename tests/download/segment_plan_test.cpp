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
        std::uint64_t minPiece;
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
        SegmentPlan plan(c.minPiece, c.connections);
        plan.SetSize(c.size);
        EXPECT_EQ(TakeAll(plan), c.expected) << c.size << " over " << c.connections;
        EXPECT_FALSE(plan.HasFree());
    }
}

TEST(SegmentPlan, SpeculatesSmallPiecesUntilTheSizeIsKnown) {
    SegmentPlan plan(10, 3);
    EXPECT_EQ(plan.Take(), (ByteRange{0, 10}));
    EXPECT_EQ(plan.Take(), (ByteRange{10, 20}));
    EXPECT_EQ(plan.Take(), (ByteRange{20, 30}));
    // The first answer tells 95 bytes: the rest is shared out over the three connections.
    plan.SetSize(95);
    EXPECT_EQ(plan.FreeBytes(), 65u);
    EXPECT_EQ(TakeAll(plan), (R{{30, 52}, {52, 74}, {74, 95}}));
    // A speculative piece past the end shrinks to nothing.
    EXPECT_EQ(plan.ClampToSize({100, 110}).Size(), 0u);
    EXPECT_EQ(plan.ClampToSize({90, 110}), (ByteRange{90, 95}));

    SegmentPlan single(10, 1);
    EXPECT_EQ(single.Take()->begin, 0u);
    EXPECT_FALSE(single.HasFree());  // one connection asks for everything at once
}

TEST(SegmentPlan, BytesGivenBackAreMergedAndSharedOutAgain) {
    SegmentPlan plan(200, 4);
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
    SegmentPlan plan(10, 2);
    plan.SetSize(100);
    TakeAll(plan);
    plan.Reset();
    EXPECT_EQ(plan.FreeBytes(), 100u);
    EXPECT_EQ(TakeAll(plan), (R{{0, 50}, {50, 100}}));
}

TEST(SegmentPlan, IsCompleteOnlyWhenEveryByteOfTheSizeArrived) {
    SegmentPlan plan(10, 2);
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

    SegmentPlan empty(10, 2);
    empty.SetSize(0);
    EXPECT_TRUE(empty.Complete());
}

// Bytes an earlier run left are never asked for again; only the gaps are cut into shares.
TEST(SegmentPlan, RestoredBytesLeaveOnlyTheGapsToFetch) {
    SegmentPlan plan(10, 2);
    plan.SetSize(300);
    plan.Restore({0, 50});
    plan.Restore({100, 150});
    plan.Restore({140, 160});  // overlaps the one before
    plan.Restore({290, 400});  // past the size
    EXPECT_EQ(plan.ReceivedBytes(), 120u);
    EXPECT_EQ(plan.Received(), (R{{0, 50}, {100, 160}, {290, 300}}));
    EXPECT_EQ(plan.FreeBytes(), 180u);
    EXPECT_EQ(TakeAll(plan), (R{{50, 100}, {160, 250}, {250, 290}}));

    SegmentPlan whole(10, 2);
    whole.SetSize(100);
    whole.Restore({0, 100});
    EXPECT_FALSE(whole.HasFree());
    EXPECT_TRUE(whole.Complete());
}

}  // namespace
}  // namespace tovrin
