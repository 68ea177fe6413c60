/*
 * Turns each reported failure of an item into an immediate retry, a delayed retry or giving up.
 * NoteBytes and NoteSuccess move the progress time that Failed measures giveUpAfter against.
 */
#include "retry_policy.h"

#include <algorithm>

namespace tovrin {

void RetryState::Restart(DownloadClock::time_point now) {
    failures_ = 0;
    inRow_ = 0;
    lastProgress_ = now;
    sinceProgress_ = 0;
}

void RetryState::NoteBytes(std::uint64_t bytes, DownloadClock::time_point now,
                           const RetryRules& rules) {
    sinceProgress_ += bytes;
    if (sinceProgress_ >= rules.progressQuantum) {
        sinceProgress_ = 0;
        lastProgress_ = now;
    }
}

void RetryState::NoteSuccess(DownloadClock::time_point now) {
    inRow_ = 0;
    sinceProgress_ = 0;
    lastProgress_ = now;
}

RetryState::Decision RetryState::Failed(bool moved, bool permanent, DownloadClock::time_point now,
                                        const RetryRules& rules) {
    ++failures_;
    if (permanent || failures_ >= rules.tries || now - lastProgress_ >= rules.giveUpAfter) {
        return {Decision::GiveUp};
    }
    if (moved) {
        // The server answered and then the connection broke: resume at once.
        inRow_ = 0;
        return {Decision::RetryNow};
    }
    ++inRow_;
    // The delay doubles with each failure in a row that brought no data. With the defaults that is
    // 200, 400, 800, 1600 and 3200 ms, then the 4000 ms cap from the sixth on; the shift stops at
    // 16.
    const auto doubled = rules.delay * (1LL << std::min(inRow_ - 1, 16u));
    return {Decision::RetryLater, std::min<std::chrono::milliseconds>(rules.delayCap, doubled)};
}

}  // namespace tovrin
