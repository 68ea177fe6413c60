#include "request_pacer.h"

#include <algorithm>

namespace tovrin {

void RequestPacer::SetInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(mutex_);
    interval_ = interval;
}

bool RequestPacer::Wait(const CancelToken& cancel) {
    std::chrono::steady_clock::time_point turn;
    {
        // Each caller takes its turn at once, so that several waiting callers go one by one.
        std::lock_guard lock(mutex_);
        turn = std::max(std::chrono::steady_clock::now(), next_);
        next_ = turn + interval_;
    }
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(turn - std::chrono::steady_clock::now());
    return wait.count() <= 0 ? !cancel.IsCancelled() : cancel.SleepFor(wait);
}

}  // namespace tovrin
