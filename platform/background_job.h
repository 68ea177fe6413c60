#pragma once

// The one way work leaves the thread that owns it (the window's, most often) and comes back:
// Start runs the work on a thread of the job's own; the step it returns — its result — runs on
// the owner's thread once it has ended, after whatever it posted on the way, in order; Cancel
// asks the work to stop through its token; the destructor cancels and joins, and nothing the work
// handed back runs afterwards. One job at a time: a job that has ended may be started again.

#include <QObject>

#include <functional>
#include <memory>
#include <thread>

#include "platform/cancel_token.h"
#include "platform/ui_work_queue.h"

namespace tovrin {

class BackgroundJob {
  public:
    // On the thread that is to receive what the work posts.
    BackgroundJob();
    // Cancels the work and waits for its thread; what it posted and has not run is dropped.
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    using Step = std::function<void()>;

    // Runs `work` with a fresh token; the step it returns (may be empty) runs on the owner's
    // thread when the job is no longer running. Not while the job runs.
    void Start(std::function<Step(const CancelToken& cancel)> work);
    // From the owner's thread: asks the work to stop. What it hands back still runs.
    void Cancel();
    // From Start until the work's last step is about to run.
    bool IsRunning() const { return running_; }

    // From the work, on its way: `step` runs on the owner's thread after everything posted
    // before it.
    void Post(Step step);

    // From the owner's thread, after the work was asked to stop by other means (a token of its
    // own): waits for its thread. What it posted and has not run yet is dropped.
    void Wait();

  private:
    void Join();

    std::unique_ptr<CancelToken> cancel_;
    std::unique_ptr<UiWorkQueue> steps_;  // replaced by Wait, which drops what it holds
    bool running_ = false;
    std::thread thread_;
};

}  // namespace tovrin
