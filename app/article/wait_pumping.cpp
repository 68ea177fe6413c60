/*
 * Sleeps in 100 ms slices and runs the thread's pending events after each one, until the requested
 * time has passed.
 */
#include "wait_pumping.h"

#include <QCoreApplication>
#include <QThread>

namespace tovrin {

void WaitPumping(unsigned milliseconds) {
    constexpr unsigned kSliceMs = 100;
    for (unsigned elapsed = 0; elapsed < milliseconds; elapsed += kSliceMs) {
        QThread::msleep(kSliceMs);
        QCoreApplication::processEvents();
    }
}

}  // namespace tovrin
