#pragma once

// A request to stop long work, given once by one thread and seen by every other: requests abort
// at once, waits end early. Work that blocks elsewhere (a poll, a condition variable) registers a
// callback that wakes it when the request comes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

namespace tovrin {

class CancelToken {
  public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    // Any thread; the callbacks registered now run on this thread before it returns.
    void Cancel();
    bool IsCancelled() const;

    // Sleeps for `duration`; false when cancelled before or meanwhile.
    bool SleepFor(std::chrono::milliseconds duration) const;

    // Runs `wake` when the token is cancelled while the subscription lives (at once when it
    // already is). The callback must not block and must not touch the token.
    class Subscription {
      public:
        Subscription(const CancelToken& token, std::function<void()> wake);
        ~Subscription();
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

      private:
        const CancelToken& token_;
        std::list<std::function<void()>>::iterator entry_;
    };

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::list<std::function<void()>> wakers_;
    bool cancelled_ = false;
};

// Thrown by work that ends because its token was cancelled; never shown to the user.
struct Cancelled {};

}  // namespace tovrin
