/*
 * Backs ProcessLock with flock on a descriptor the object keeps open. TryAcquire and Acquire both
 * call Take and differ only in whether flock may block. Closing the descriptor in the destructor
 * releases the lock.
 */
#include "common/process_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tovrin {

ProcessLock::~ProcessLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the descriptor releases the flock
    }
}

ProcessLock::Result ProcessLock::TryAcquire(const std::string& path) {
    return Take(path, false);
}

ProcessLock::Result ProcessLock::Acquire(const std::string& path) {
    return Take(path, true);
}

ProcessLock::Result ProcessLock::Take(const std::string& path, bool wait) {
    // When the lock is already held, this reports Acquired without opening the new path.
    if (fd_ >= 0) {
        return Result::Acquired;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Result::Unavailable;
    }
    int taken;
    // A signal that interrupts the wait is retried; any other error ends the loop with `taken`
    // nonzero.
    do {
        taken = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Result::HeldElsewhere : Result::Unavailable;
    }
    fd_ = fd;
    return Result::Acquired;
}

}  // namespace tovrin
