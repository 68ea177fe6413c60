#pragma once

// Which byte ranges of one file still have to be fetched, how to cut them into pieces for the
// connections of a segmented download, and which bytes have arrived. Pure bookkeeping: the
// transfer code asks for a piece when a connection is idle, records the bytes it writes, and
// gives back what a piece did not receive when its request ends. A file is complete only when
// the received bytes cover its whole size.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tovrin {

struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // one past the last byte
    std::uint64_t Size() const { return end - begin; }
    bool operator==(const ByteRange&) const = default;
};

class SegmentPlan {
  public:
    // A file of still unknown size, fetched over `connections` connections. Until the size is
    // known, a piece is everything from its first byte; once it is known, no share is cut smaller
    // than minShare.
    SegmentPlan(unsigned connections, std::uint64_t minShare);

    // The lowest free bytes, taken from the pool as one piece. Once the size is known, a piece is
    // the free bytes' fair share per connection (at least minShare, at most the free run it
    // starts in, and the whole run when less than minShare would be left). None when no byte is
    // free.
    std::optional<ByteRange> Take();

    // Bytes a piece did not receive go back to the pool, and the fair share is worked out anew.
    void Give(ByteRange range);

    // The size has just been told by the answer to `running`, a request that holds every other
    // byte of the file and has received none yet. It keeps the head of its piece and the rest goes
    // back to the pool, cut into equal shares for the other connections; the head is longer than a
    // share by minShare, the bytes it receives while the others wait for their first. Without
    // room for shares of at least minShare beside it, it keeps everything. Returns what it keeps.
    ByteRange SplitRunning(ByteRange running);

    // Learns the size: bytes past it leave the pool. Pieces already handed out are the caller's to
    // cut (see ClampToSize).
    void SetSize(std::uint64_t size);
    std::optional<std::uint64_t> Size() const { return size_; }
    ByteRange ClampToSize(ByteRange range) const;

    std::uint64_t FreeBytes() const;
    bool HasFree() const { return !free_.empty(); }

    // Records bytes written to the file (ranges may touch or overlap earlier ones).
    void MarkReceived(ByteRange range);
    std::uint64_t ReceivedBytes() const { return receivedBytes_; }
    std::vector<ByteRange> Received() const;
    // Bytes the file already holds from an earlier run: received, and out of the pool. Call it
    // once the size is known, before any piece is taken.
    void Restore(ByteRange range);
    // The size is known and every byte of it has arrived.
    bool Complete() const;

    // Everything back in the pool and nothing received: the file starts over from its first
    // byte (its size stays known).
    void Reset();

  private:
    static constexpr std::uint64_t kUnbounded = UINT64_MAX;

    void UpdateStripe();

    std::uint64_t minShare_;
    unsigned connections_;
    std::uint64_t stripe_;
    std::optional<std::uint64_t> size_;
    std::map<std::uint64_t, std::uint64_t> free_;      // begin -> end, disjoint, not adjacent
    std::map<std::uint64_t, std::uint64_t> received_;  // the same
    std::uint64_t receivedBytes_ = 0;
};

}  // namespace tovrin
