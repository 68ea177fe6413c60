/*
 * Cancel sets the flag once under the mutex, runs every registered waker and wakes sleepers;
 * subscriptions add and erase their wakers under that same mutex, so a callback never outlives its
 * subscription.
 */
#include "cancel_token.h"

namespace tovrin {

void CancelToken::Cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    // Under the lock, so that no subscription ends while its callback runs.
    for (const auto& wake : wakers_) {
        wake();
    }
    changed_.notify_all();
}

bool CancelToken::IsCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool CancelToken::SleepFor(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns true once cancelled and rechecks after spurious wake-ups,
    // so the result is inverted: true means the whole duration passed.
    return !changed_.wait_for(lock, duration, [this] { return cancelled_; });
}

CancelToken::Subscription::Subscription(const CancelToken& token, std::function<void()> wake)
    : token_(token) {
    std::lock_guard lock(token_.mutex_);
    if (token_.cancelled_) {
        // Subscribing to a token already cancelled runs the callback at once, still under the
        // lock.
        wake();
    }
    entry_ = token_.wakers_.insert(token_.wakers_.end(), std::move(wake));
}

CancelToken::Subscription::~Subscription() {
    std::lock_guard lock(token_.mutex_);
    token_.wakers_.erase(entry_);
}

}  // namespace tovrin
