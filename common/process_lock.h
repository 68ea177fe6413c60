#pragma once

// An exclusive lock on a file, held for the life of the object. The system frees it when the
// process ends, also when it crashes, so a lock never outlives its owner.

#include <string>

namespace tovrin {

class ProcessLock {
  public:
    ProcessLock() = default;
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    enum class Result { Acquired, HeldElsewhere, Unavailable };

    // Creates the lock file when missing and tries to take it without waiting.
    Result TryAcquire(const std::string& path);
    // Creates the lock file when missing and waits until the lock is ours; Unavailable when the
    // file cannot be made (a read-only folder).
    Result Acquire(const std::string& path);
    bool Held() const { return fd_ >= 0; }

  private:
    Result Take(const std::string& path, bool wait);

    int fd_ = -1;
};

}  // namespace tovrin
