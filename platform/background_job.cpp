#include "background_job.h"

#include <cassert>
#include <exception>

namespace tovrin {

BackgroundJob::BackgroundJob() : steps_(std::make_unique<UiWorkQueue>()) {}

BackgroundJob::~BackgroundJob() {
    Cancel();
    Join();
}

void BackgroundJob::Start(std::function<Step(const CancelToken& cancel)> work) {
    assert(!running_);
    Join();  // the last work's thread, which has ended
    cancel_ = std::make_unique<CancelToken>();
    running_ = true;
    // The thread touches the token and the queue, which live until it is joined.
    thread_ = std::thread([this, work = std::move(work), cancel = cancel_.get()] {
        Step last;
        try {
            last = work(*cancel);
        } catch (...) {
            // A fault of ours: it goes on to the owner's thread and its last-resort report.
            last = [error = std::current_exception()] { std::rethrow_exception(error); };
        }
        steps_->Post([this, last = std::move(last)] {
            running_ = false;
            if (last) {
                last();
            }
        });
    });
}

void BackgroundJob::Cancel() {
    if (cancel_) {
        cancel_->Cancel();
    }
}

void BackgroundJob::Post(Step step) {
    steps_->Post(std::move(step));
}

void BackgroundJob::Wait() {
    Join();
    steps_ = std::make_unique<UiWorkQueue>();
    running_ = false;
}

void BackgroundJob::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace tovrin
