#pragma once

// The application object of the benchmarks that measure the event loop's stalls: with
// TOVRIN_STALL_TRACE=1 it names every event that took 15 ms or more.

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace tovrin::bench {

class TracingApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!trace_) {
            return QApplication::notify(receiver, event);
        }
        QElapsedTimer timer;
        timer.start();
        const int type = event->type();
        const bool result = QApplication::notify(receiver, event);
        if (timer.elapsed() >= 15) {
            std::printf("  %lld ms: event %d to %s\n", timer.elapsed(), type,
                        receiver->metaObject()->className());
        }
        return result;
    }

  private:
    bool trace_ = std::getenv("TOVRIN_STALL_TRACE") != nullptr;
};

}  // namespace tovrin::bench
