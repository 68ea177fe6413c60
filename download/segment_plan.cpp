/*
 * Keeps two maps of disjoint, non-adjacent byte runs: the pool still to fetch and the bytes
 * received. Take cuts pieces off the lowest free run at the stripe length, Give merges unreceived
 * bytes back, and the stripe is worked out again after Give, Restore, SetSize and Reset. Until
 * SetSize the pool is one run up to kUnbounded. SplitRunning and Restore need the size known.
 */
#include "segment_plan.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace tovrin {

SegmentPlan::SegmentPlan(unsigned connections, std::uint64_t minShare)
    : minShare_(minShare), connections_(std::max(1u, connections)), stripe_(kUnbounded) {
    assert(minShare > 0);
    Reset();
}

// A fixed share per connection rather than a share of what is left at each request: every
// connection then makes one long request instead of a shrinking series of short ones.
void SegmentPlan::UpdateStripe() {
    // Without a size the stripe keeps kUnbounded, so a piece is the whole free run.
    if (size_) {
        const std::uint64_t free = FreeBytes();
        // Example: 1000 free bytes over 3 connections give (1000 + 2) / 3 = 334, raised to
        // minShare when that is larger.
        stripe_ = std::max(minShare_, (free + connections_ - 1) / connections_);
    }
}

void SegmentPlan::Reset() {
    free_.clear();
    received_.clear();
    receivedBytes_ = 0;
    const std::uint64_t end = size_.value_or(kUnbounded);
    // A size of zero leaves the pool empty, so Take returns none at once.
    if (end > 0) {
        free_[0] = end;
    }
    UpdateStripe();
}

std::optional<ByteRange> SegmentPlan::Take() {
    if (free_.empty()) {
        return std::nullopt;
    }
    const auto first = free_.begin();
    const ByteRange run{first->first, first->second};
    std::uint64_t piece = std::min(stripe_, run.Size());
    // A remainder smaller than minShare is not worth a request of its own.
    if (size_ && run.Size() - piece < minShare_) {
        // Example with stripe and minShare 4096: a 10000-byte run gives 4096, leaving 5904. The
        // next Take would leave 1808, so it takes all 5904.
        piece = run.Size();
    }
    free_.erase(first);
    if (piece < run.Size()) {
        free_[run.begin + piece] = run.end;
    }
    return ByteRange{run.begin, run.begin + piece};
}

void SegmentPlan::Give(ByteRange range) {
    range = ClampToSize(range);
    if (range.Size() == 0) {
        return;
    }
    // Merge with the neighbours so that pieces stay as long as possible.
    auto next = free_.lower_bound(range.begin);
    if (next != free_.begin()) {
        auto previous = std::prev(next);
        assert(previous->second <= range.begin && "bytes given back twice");
        if (previous->second == range.begin) {
            range.begin = previous->first;
            free_.erase(previous);
        }
    }
    if (next != free_.end()) {
        assert(next->first >= range.end && "bytes given back twice");
        if (next->first == range.end) {
            range.end = next->second;
            free_.erase(next);
        }
    }
    free_[range.begin] = range.end;
    UpdateStripe();
}

ByteRange SegmentPlan::SplitRunning(ByteRange running) {
    assert(size_ && "a running piece is split only once the size is known");
    running = ClampToSize(running);
    const std::uint64_t bytes = running.Size();
    const std::uint64_t shared = bytes - std::min(bytes, minShare_);
    for (unsigned others = connections_ - 1; others > 0; --others) {
        const std::uint64_t share = shared / (others + 1);
        if (share >= minShare_) {
            // Example: 100000 bytes, minShare 10000 and 4 connections give shared 90000, share
            // 22500 and keep 32500, which is one share plus minShare. The 67500 bytes given back
            // make three shares. With too little room, fewer others are tried.
            const std::uint64_t keep = bytes - share * others;
            Give({running.begin + keep, running.end});
            // Set after Give, which recomputes the stripe over all connections, so that the next
            // Takes cut exactly these shares.
            stripe_ = share;
            return {running.begin, running.begin + keep};
        }
    }
    return running;
}

void SegmentPlan::SetSize(std::uint64_t size) {
    size_ = size;
    for (auto* runs : {&free_, &received_}) {
        for (auto it = runs->begin(); it != runs->end();) {
            if (it->first >= size) {
                it = runs->erase(it);
            } else {
                it->second = std::min(it->second, size);
                ++it;
            }
        }
    }
    receivedBytes_ = 0;
    for (const auto& [begin, end] : received_) {
        receivedBytes_ += end - begin;
    }
    UpdateStripe();
}

void SegmentPlan::MarkReceived(ByteRange range) {
    range = ClampToSize(range);
    if (range.Size() == 0) {
        return;
    }
    // Absorb every run that touches or overlaps the range.
    auto it = received_.upper_bound(range.begin);
    // A run that starts before range.begin but reaches it touches the range, so merging starts
    // there.
    if (it != received_.begin() && std::prev(it)->second >= range.begin) {
        --it;
    }
    while (it != received_.end() && it->first <= range.end) {
        range.begin = std::min(range.begin, it->first);
        range.end = std::max(range.end, it->second);
        receivedBytes_ -= it->second - it->first;
        it = received_.erase(it);
    }
    received_[range.begin] = range.end;
    receivedBytes_ += range.Size();
}

std::vector<ByteRange> SegmentPlan::Received() const {
    std::vector<ByteRange> ranges;
    ranges.reserve(received_.size());
    for (const auto& [begin, end] : received_) {
        ranges.push_back({begin, end});
    }
    return ranges;
}

void SegmentPlan::Restore(ByteRange range) {
    assert(size_ && "restored bytes need the size they belong to");
    range = ClampToSize(range);
    if (range.Size() == 0) {
        return;
    }
    // Cut the range out of every free run it overlaps, keeping what lies on either side.
    auto it = free_.upper_bound(range.begin);
    if (it != free_.begin()) {
        --it;
    }
    // Example: with free [0,1000) and restored [200,300), the run goes and [0,200) and [300,1000)
    // return. The loop then stops, since no later run can overlap.
    while (it != free_.end() && it->first < range.end) {
        const ByteRange run{it->first, it->second};
        if (run.end <= range.begin) {
            ++it;
            continue;
        }
        it = free_.erase(it);
        if (run.begin < range.begin) {
            free_[run.begin] = range.begin;
        }
        if (run.end > range.end) {
            free_[range.end] = run.end;
            break;
        }
    }
    MarkReceived(range);
    UpdateStripe();
}

bool SegmentPlan::Complete() const {
    if (!size_) {
        return false;
    }
    if (*size_ == 0) {
        return true;
    }
    // Merging keeps touching received runs as one, so a full file is exactly the single run [0,
    // size).
    return received_.size() == 1 && received_.begin()->first == 0 &&
           received_.begin()->second == *size_;
}

ByteRange SegmentPlan::ClampToSize(ByteRange range) const {
    if (size_) {
        range.end = std::min(range.end, *size_);
        // Example: with size 500, [600,800) becomes [500,500), which is empty, so callers ignore
        // it.
        range.begin = std::min(range.begin, range.end);
    }
    return range;
}

std::uint64_t SegmentPlan::FreeBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& [begin, end] : free_) {
        bytes += end - begin;
    }
    return bytes;
}

}  // namespace tovrin
