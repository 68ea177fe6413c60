#pragma once

// Work that other threads hand to the thread owning this object, run there in the order it was
// posted, a few milliseconds at a time: a burst of hundreds of posts (the images of a page, the
// completions of a queue) never holds up that thread's timers, input and drawing for long.

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace tovrin {

class UiWorkQueue : public QObject {
    Q_OBJECT
  public:
    explicit UiWorkQueue(QObject* parent = nullptr) : QObject(parent) {}

    // Any thread.
    void Post(std::function<void()> work);

  private:
    void Run();

    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool scheduled_ = false;
};

}  // namespace tovrin
