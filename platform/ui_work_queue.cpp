#include "ui_work_queue.h"

#include <QElapsedTimer>
#include <QMetaObject>

namespace tovrin {

namespace {

constexpr qint64 kSliceMs = 8;

}  // namespace

void UiWorkQueue::Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
    if (!scheduled_) {
        scheduled_ = true;
        QMetaObject::invokeMethod(this, &UiWorkQueue::Run, Qt::QueuedConnection);
    }
}

void UiWorkQueue::Run() {
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (work_.empty()) {
                scheduled_ = false;
                return;
            }
            next = std::move(work_.front());
            work_.pop_front();
        }
        try {
            next();
        } catch (...) {
            // The error goes on to the program's error report; the work after it still runs.
            QMetaObject::invokeMethod(this, &UiWorkQueue::Run, Qt::QueuedConnection);
            throw;
        }
        if (slice.elapsed() >= kSliceMs) {
            // Posted afresh, so that timers and input run before the next slice.
            QMetaObject::invokeMethod(this, &UiWorkQueue::Run, Qt::QueuedConnection);
            return;
        }
    }
}

}  // namespace tovrin
