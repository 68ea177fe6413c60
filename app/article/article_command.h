#pragma once

// The article download command: from an address to a folder holding the article's page and the
// queue entries of all its media. The command runs on a worker thread of its own, so that no
// request ever blocks the window; everything that touches the queue, the history or the user is
// carried to the owning thread in the order the command produced it.

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "desktop.h"
#include "download_history.h"
#include "download_queue.h"
#include "endpoints.h"
#include "http_client.h"
#include "ini_file.h"
#include "multi_downloader.h"
#include "text_helpers.h"
#include "ui_work_queue.h"

namespace tovrin {

// What the last article left behind: its address, page text and folder.
struct ArticleState {
    std::string articleUrl;
    std::string pageHtml;
    std::string articleFolder;
    std::filesystem::path articleDir;
};

class ArticleCommand : public QObject {
    Q_OBJECT
  public:
    struct Services {
        IniFile& setup;
        MultiDownloader& downloader;
        DownloadQueue& queue;
        DownloadHistory& history;
        Desktop& desktop;
        Endpoints endpoints;
    };

    ArticleCommand(Services services, std::filesystem::path downloadRoot,
                   QObject* parent = nullptr);
    // Waits for a running command, keeping the owning thread's events flowing meanwhile.
    ~ArticleCommand() override;

    void SetDownloadRoot(std::filesystem::path root) { downloadRoot_ = std::move(root); }
    const std::filesystem::path& DownloadRoot() const { return downloadRoot_; }

    // Starts the command for an address. Refuses silently (false) while a command runs or the
    // busy overlay shows, while any file transfers, or when the address lacks "://". The
    // address without its "#rd" marks is then State().articleUrl.
    bool Run(std::string_view address);
    bool IsRunning() const { return running_; }
    const ArticleState& State() const { return state_; }

  Q_SIGNALS:
    // The command has ended; `saved` when the page was saved and recorded in the history.
    void finished(bool saved);

  private:
    // The command's steps from the first request on; on the worker thread.
    void Work(std::string url, std::filesystem::path downloadRoot);
    void ResolveTencentVideo(const struct MediaContext& media, const std::string& vid,
                             StringList& memo2);
    void Finish(bool saved);
    void End(bool saved);

    // Runs f on the owning thread after everything posted before it.
    void Post(std::function<void()> f);
    // Runs f on the owning thread and waits for it.
    void Call(const std::function<void()>& f);
    Answer Message(std::string text, std::string caption, MessageIcon icon);

    Services services_;
    std::filesystem::path downloadRoot_;
    ArticleState state_;
    bool running_ = false;
    UiWorkQueue uiWork_{this};
    std::thread worker_;
    HttpClient http_;
};

// The time of saving as the history shows it: "2020/5/1 12:30:45", the date alone at midnight.
std::string HistoryTimeText(const class QDateTime& moment);

}  // namespace tovrin
