#pragma once

// Spaces the requests to one service, so that a long list of articles is read at a pace the
// service tolerates: each Wait returns no sooner than the interval after the one before it, from
// whichever thread it is asked.

#include <chrono>
#include <mutex>

#include "platform/cancel_token.h"

namespace tovrin {

class RequestPacer {
  public:
    explicit RequestPacer(std::chrono::milliseconds interval) : interval_(interval) {}

    void SetInterval(std::chrono::milliseconds interval);
    // Waits for this request's turn; false when the token was cancelled first.
    bool Wait(const CancelToken& cancel);

  private:
    std::mutex mutex_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point next_{};  // the earliest the next request may go
};

}  // namespace tovrin
