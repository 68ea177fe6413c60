#pragma once

// Follows each article from its page to its last file: once the article command has finished and
// no file is moving any more, checks the article's files by their content, records in the
// history whether they all arrived, and says how it ended.

#include <QObject>

#include "article/article_command.h"
#include "queue/download_history.h"
#include "queue/download_queue.h"
#include "queue/saved_file_check.h"

namespace tovrin {

class ArticleOutcome : public QObject {
    Q_OBJECT
  public:
    ArticleOutcome(ArticleCommand& command, DownloadQueue& queue, DownloadHistory& history,
                   QObject* parent = nullptr);

    // The command has finished and the article's end is still to be told.
    bool Pending() const { return open_; }

  Q_SIGNALS:
    // `saved`: the page was saved and recorded; `report` covers the files queued for it.
    void ended(bool saved, const tovrin::SavedFilesReport& report);

  private:
    void Settle();

    ArticleCommand& command_;
    DownloadQueue& queue_;
    DownloadHistory& history_;
    bool open_ = false;  // the command has finished, its files have not all ended
    bool saved_ = false;
};

}  // namespace tovrin
