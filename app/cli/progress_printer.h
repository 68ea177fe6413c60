#pragma once

// What `Tovrin get` prints while files download: on a terminal a live bar per running file and
// a total line, redrawn a few times a second; otherwise one plain line per finished file.

#include <QObject>
#include <QTimer>

#include <cstdio>
#include <map>
#include <string>

#include "download/multi_downloader.h"

namespace tovrin {

class ProgressPrinter : public QObject {
    Q_OBJECT
  public:
    ProgressPrinter(MultiDownloader& downloader, std::FILE* out, bool terminal,
                    QObject* parent = nullptr);

    // Prints a line above the live block (on a terminal; the block is drawn only while files
    // move).
    void PrintLine(const std::string& line);

    // A line under the live block (on a terminal only), until replaced; empty clears it.
    void SetStatus(std::string status);

    int Finished() const { return finished_; }
    int FinishedBadly() const { return failed_; }

  private:
    struct Running {
        DownloadRequest request;
        DownloadState state = DownloadState::Ready;
        std::string why;  // what stopped it, where the state alone does not say it
        DownloadProgress progress;
    };

    void OnCompleted(DownloadId id);
    void Redraw();

    MultiDownloader& downloader_;
    std::FILE* out_;
    bool terminal_;
    std::map<DownloadId, Running> running_;
    std::string status_;
    int drawnLines_ = 0;
    int finished_ = 0;
    int failed_ = 0;
    std::uint64_t bytesDone_ = 0;
    QTimer redraw_;
};

}  // namespace tovrin
