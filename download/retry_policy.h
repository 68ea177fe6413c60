#pragma once

// When a failed request of a download is tried again, and when the item gives up. Pure: the
// transfer code reports each failure with the time and follows the decision.

#include <chrono>
#include <cstdint>

namespace tovrin {

using DownloadClock = std::chrono::steady_clock;

struct RetryRules {
    unsigned tries = 30;                   // failed requests an item may have
    std::chrono::milliseconds delay{200};  // after a failure without data, doubled in a row
    std::chrono::milliseconds delayCap{4000};
    // An item whose requests keep failing while less than `progressQuantum` bytes arrive in
    // `giveUpAfter` fails: a server that stalls or drips is not waited for without end.
    std::chrono::milliseconds giveUpAfter{120000};
    std::uint64_t progressQuantum = 16 * 1024;
};

// One item's record of its tries.
class RetryState {
  public:
    explicit RetryState(DownloadClock::time_point now = {}) { Restart(now); }

    // A new run of the item (a start by the user): every try is available again.
    void Restart(DownloadClock::time_point now);
    // Bytes arrived; enough of them count as progress.
    void NoteBytes(std::uint64_t bytes, DownloadClock::time_point now, const RetryRules& rules);
    // A request delivered everything it asked for.
    void NoteSuccess(DownloadClock::time_point now);

    struct Decision {
        enum Action { RetryNow, RetryLater, GiveUp } action;
        std::chrono::milliseconds delay{0};
        bool operator==(const Decision&) const = default;
    };
    // A request failed; `moved` when some of its body had arrived, `permanent` when the server
    // refused the file for good.
    Decision Failed(bool moved, bool permanent, DownloadClock::time_point now,
                    const RetryRules& rules);

    unsigned Failures() const { return failures_; }

  private:
    unsigned failures_ = 0;
    unsigned inRow_ = 0;  // failures without data, one after the other
    DownloadClock::time_point lastProgress_;
    std::uint64_t sinceProgress_ = 0;
};

}  // namespace tovrin
