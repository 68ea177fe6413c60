#pragma once

// Pellmoor's window: a progress bar filling 527 × 80 pixels, its caption the update's title and
// how much has arrived. Three seconds after it opens it downloads the archive and its signature
// into a folder of its own outside the program folder, then installs the update as a background
// job, starts the main program again, removes its folder and closes. Whatever stops the update is
// shown, the program folder left as it was.

#include <QProgressBar>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "download/multi_downloader.h"
#include "platform/background_job.h"
#include "updater/update_hand_off.h"
#include "updater/update_install.h"
#include "updater/work_folder.h"

namespace tovrin {

class UpdaterWindow : public QWidget {
    Q_OBJECT
  public:
    struct Options {
        std::filesystem::path programDir;
        std::string mainProgram;  // the main program's file name in programDir; may be empty
        // Where the download folder is made; the system's temporary folder when empty.
        std::filesystem::path downloadParent;
        UpdateHandOff handOff;
        InstallOptions install;
        DownloaderOptions downloader;
        std::chrono::milliseconds startDelay{3000};
        // Tells the user why the update stopped; a message box unless tests record it.
        std::function<void(const QString& text)> message;
        // Starts the main program on its own; false when it could not be started.
        std::function<bool(const std::filesystem::path& program)> startProgram;
    };

    // The largest archive the updater downloads.
    static constexpr std::uint64_t kMaxArchiveSize = 1ull << 30;

    explicit UpdaterWindow(Options options);
    // Stops the transfers and waits for an installation still running.
    ~UpdaterWindow() override;

    int Percent() const { return bar_->value(); }

  Q_SIGNALS:
    // The update has ended, whichever way; the window closes next.
    void finished();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void StartDownload();
    void ShowProgress(DownloadId id, const DownloadProgress& progress);
    void Completed(DownloadId id);
    void Finish(const std::optional<std::string>& problem);

    Options options_;
    QProgressBar* bar_ = nullptr;
    MultiDownloader downloader_;
    std::optional<WorkFolder> downloads_;  // archive and signature; gone with the update
    std::filesystem::path archive_;
    std::filesystem::path signature_;
    DownloadId archiveId_ = 0;
    DownloadId signatureId_ = 0;
    int completed_ = 0;
    bool finished_ = false;
    BackgroundJob installer_;  // an installation runs to its end: it has no cancel
};

}  // namespace tovrin
