#pragma once

// The transfer side of the multi-file downloader: one worker thread drives libcurl's multi
// interface for every item. Commands may come from any thread; events are reported on the worker
// thread, in the order they happen, through DownloadEvents.

#include <memory>
#include <string_view>

#include "download/download_types.h"

namespace tovrin {

class DownloadEvents {
  public:
    virtual ~DownloadEvents() = default;
    // `why`: what stopped the item, where its state alone does not say it; usually empty.
    virtual void OnState(DownloadId id, DownloadState state, std::string_view why) = 0;
    virtual void OnProgress(DownloadId id, const DownloadProgress& progress) = 0;
    // Always after the item's final state.
    virtual void OnCompleted(DownloadId id) = 0;
};

class DownloadEngine {
  public:
    DownloadEngine(DownloaderOptions options, DownloadEvents& events);
    // Stops every transfer; no event follows. What the running items received stays in their part
    // files ("<file>.tovrin-part", with the record "<file>.tovrin-ranges"), and an item for the
    // same file and address, in this run or a later one, fetches only the rest.
    ~DownloadEngine();
    DownloadEngine(const DownloadEngine&) = delete;
    DownloadEngine& operator=(const DownloadEngine&) = delete;

    // Queues the item; it transfers once a slot is free. A stopped item resumes where it was; a
    // failed one leaves no part file.
    void Start(DownloadId id, DownloadRequest request);
    void Stop(DownloadId id);
    void StopAll();
    // Stops the item if needed and forgets it, partial file included. No event follows.
    void Forget(DownloadId id);

  private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace tovrin
