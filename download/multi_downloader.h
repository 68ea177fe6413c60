#pragma once

// The multi-file downloader the program's windows and commands use: items with an address, a
// local file, a number of connections and a priority; started, stopped and freed from the thread
// that owns the object, which also receives every event. At most a few items transfer at once;
// the others wait for a slot.

#include <QObject>

#include <map>
#include <memory>

#include "download/download_engine.h"
#include "download/download_types.h"
#include "platform/ui_work_queue.h"

namespace tovrin {

class MultiDownloader : public QObject, private DownloadEvents {
    Q_OBJECT
  public:
    explicit MultiDownloader(DownloaderOptions options = {}, QObject* parent = nullptr);
    ~MultiDownloader() override;

    DownloadId Add(DownloadRequest request);
    // Asynchronous; does nothing for a busy item.
    void Start(DownloadId id);
    void Stop(DownloadId id);
    void StopAll();
    // Frees the item, stopping it first when busy; no event of it follows.
    void Remove(DownloadId id);
    void Clear();
    // Stops every transfer and waits for the worker to end; no event is delivered afterwards and
    // nothing starts again. For the end of the program.
    void Shutdown();

    // From Start until the item's completion event has been delivered.
    bool IsBusy(DownloadId id) const;
    bool IsBusy() const;
    DownloadState State(DownloadId id) const;
    // What stopped the item, where its state alone does not say it; usually empty.
    const std::string& Why(DownloadId id) const;
    const DownloadRequest& Request(DownloadId id) const;
    std::size_t Count() const { return items_.size(); }

  Q_SIGNALS:
    void stateChanged(tovrin::DownloadId id, tovrin::DownloadState state);
    void dataReceived(tovrin::DownloadId id, const tovrin::DownloadProgress& progress);
    // Always after the item's final stateChanged.
    void processCompleted(tovrin::DownloadId id);

  private:
    struct Item {
        DownloadRequest request;
        DownloadState state = DownloadState::Ready;
        std::string why;
        bool busy = false;
    };

    // Called on the worker thread; each posts the event to this object's thread.
    void OnState(DownloadId id, DownloadState state, std::string_view why) override;
    void OnProgress(DownloadId id, const DownloadProgress& progress) override;
    void OnCompleted(DownloadId id) override;

    UiWorkQueue events_{this};  // the worker's events, delivered in order, in short slices
    std::map<DownloadId, Item> items_;
    DownloadId nextId_ = 1;
    std::unique_ptr<DownloadEngine> engine_;  // last: it stops before the items go
};

}  // namespace tovrin
