#include "article_outcome.h"

#include <QTimer>

namespace tovrin {

ArticleOutcome::ArticleOutcome(ArticleCommand& command, DownloadQueue& queue,
                               DownloadHistory& history, QObject* parent)
    : QObject(parent), command_(command), queue_(queue), history_(history) {
    // Settled later, once every slot of the signal has run (the queue takes finished files out
    // on the same signal).
    const auto settleLater = [this] { QTimer::singleShot(0, this, &ArticleOutcome::Settle); };
    connect(&command_, &ArticleCommand::finished, this, [this, settleLater](bool saved) {
        open_ = true;
        saved_ = saved;
        settleLater();
    });
    connect(&queue_.Downloader(), &MultiDownloader::processCompleted, this, settleLater);
}

void ArticleOutcome::Settle() {
    if (!open_ || command_.IsRunning() || queue_.Downloader().IsBusy()) {
        return;
    }
    open_ = false;
    const SavedFilesReport report = CheckSavedFiles(queue_.ArticleFiles());
    if (saved_) {
        // Only a hint in the list: the article itself is recorded, the line below says it.
        (void)history_.SetFilesComplete(command_.State().articleFolder, report.Complete());
    }
    Q_EMIT ended(saved_, report);
}

}  // namespace tovrin
