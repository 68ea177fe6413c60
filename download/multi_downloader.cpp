/*
 * Keeps the items on the thread that owns this object and hands their starts, stops and removals
 * to the engine. The engine reports from its worker thread through the private DownloadEvents
 * overrides, and each report is posted back here to update the item and emit a signal. An item is
 * busy from Start until its completion is delivered here, or until Shutdown. A posted event does
 * nothing once its item is removed or the engine is gone.
 */
#include "multi_downloader.h"

#include <QMetaObject>

#include <cassert>

namespace tovrin {

// The cast picks the privately inherited DownloadEvents base, so the engine reports to the
// overrides below.
MultiDownloader::MultiDownloader(DownloaderOptions options, QObject* parent)
    : QObject(parent),
      engine_(std::make_unique<DownloadEngine>(std::move(options),
                                               static_cast<DownloadEvents&>(*this))) {}

MultiDownloader::~MultiDownloader() {
    Shutdown();
}

void MultiDownloader::Shutdown() {
    engine_.reset();  // joins the worker before anything it reports to goes away
    // With the engine gone no completion event will clear busy, so every item is cleared here;
    // Start then returns early because engine_ is null.
    for (auto& [id, item] : items_) {
        item.busy = false;
    }
}

DownloadId MultiDownloader::Add(DownloadRequest request) {
    // Ids start at 1 and are never reused, so a late event for a removed item finds no item under
    // its id.
    const DownloadId id = nextId_++;
    items_[id].request = std::move(request);
    return id;
}

void MultiDownloader::Start(DownloadId id) {
    const auto it = items_.find(id);
    assert(it != items_.end());
    if (it->second.busy || !engine_) {
        return;
    }
    it->second.busy = true;
    engine_->Start(id, it->second.request);
}

void MultiDownloader::Stop(DownloadId id) {
    if (IsBusy(id) && engine_) {
        engine_->Stop(id);
    }
}

void MultiDownloader::StopAll() {
    if (engine_) {
        engine_->StopAll();
    }
}

void MultiDownloader::Remove(DownloadId id) {
    // The engine hears of the removal only when the item existed here.
    if (items_.erase(id) != 0 && engine_) {
        engine_->Forget(id);
    }
}

void MultiDownloader::Clear() {
    for (const auto& [id, item] : items_) {
        if (engine_) {
            engine_->Forget(id);
        }
    }
    items_.clear();
}

bool MultiDownloader::IsBusy(DownloadId id) const {
    const auto it = items_.find(id);
    return it != items_.end() && it->second.busy;
}

bool MultiDownloader::IsBusy() const {
    for (const auto& [id, item] : items_) {
        if (item.busy) {
            return true;
        }
    }
    return false;
}

DownloadState MultiDownloader::State(DownloadId id) const {
    const auto it = items_.find(id);
    assert(it != items_.end());
    return it->second.state;
}

const std::string& MultiDownloader::Why(DownloadId id) const {
    const auto it = items_.find(id);
    assert(it != items_.end());
    return it->second.why;
}

const DownloadRequest& MultiDownloader::Request(DownloadId id) const {
    const auto it = items_.find(id);
    assert(it != items_.end());
    return it->second.request;
}

void MultiDownloader::OnState(DownloadId id, DownloadState state, std::string_view why) {
    // The view is copied into a string because the lambda runs later, on the owner thread.
    events_.Post([this, id, state, why = std::string(why)] {
        const auto it = items_.find(id);
        // A null engine means Shutdown has run, so nothing is delivered after it.
        if (it == items_.end() || !engine_) {
            return;  // freed meanwhile
        }
        it->second.state = state;
        it->second.why = why;
        Q_EMIT stateChanged(id, state);
    });
}

void MultiDownloader::OnProgress(DownloadId id, const DownloadProgress& progress) {
    events_.Post([this, id, progress] {
        if (items_.count(id) != 0 && engine_) {
            Q_EMIT dataReceived(id, progress);
        }
    });
}

void MultiDownloader::OnCompleted(DownloadId id) {
    events_.Post([this, id] {
        const auto it = items_.find(id);
        if (it == items_.end() || !engine_) {
            return;
        }
        // Busy is cleared only when the completion reaches this thread, so IsBusy stays true until
        // processCompleted is emitted.
        it->second.busy = false;
        Q_EMIT processCompleted(id);
    });
}

}  // namespace tovrin
