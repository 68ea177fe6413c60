#pragma once

// The article download command: from an address to a folder holding the article's page and the
// queue entries of all its media. The command runs on a worker thread of its own, so that no
// request ever blocks the window; everything that touches the queue, the history or the user is
// carried to the owning thread in the order the command produced it. A cancellation (the program
// is closing) ends its request at once and lets nothing of it run afterwards.

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/desktop.h"
#include "core/endpoints.h"
#include "core/queue_entry.h"
#include "platform/cancel_token.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/ui_work_queue.h"
#include "queue/download_history.h"
#include "queue/download_queue.h"

namespace tovrin {

struct MediaContext;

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
        DownloadQueue& queue;
        DownloadHistory& history;
        Desktop& desktop;
        const HttpClient& http;  // cancelled by `cancel`
        const Endpoints& endpoints;
        const CancelToken& cancel;
    };

    ArticleCommand(Services services, std::filesystem::path downloadRoot,
                   QObject* parent = nullptr);
    // The owner cancels a running command first (see Wait).
    ~ArticleCommand() override;

    void SetDownloadRoot(std::filesystem::path root) { downloadRoot_ = std::move(root); }
    const std::filesystem::path& DownloadRoot() const { return downloadRoot_; }

    // Starts the command for an address. Refuses silently (false) while a command runs or the
    // busy overlay shows, while any file transfers, or when the address lacks "://". The
    // address without its "#rd" marks is then State().articleUrl, and the busy overlay shows.
    bool Run(std::string_view address);
    bool IsRunning() const { return running_; }
    const ArticleState& State() const { return state_; }

    // After the cancel token was cancelled: returns once the worker has ended. Nothing of the
    // command runs afterwards, and `finished` is not emitted.
    void Wait();

  Q_SIGNALS:
    // The command has ended; `saved` when the page was saved and recorded in the history.
    void finished(bool saved);

  private:
    // The command's steps from the first request on; on the worker thread.
    void Work(std::string url, std::filesystem::path downloadRoot);
    void QueueTencentVideo(const MediaContext& media, const std::string& vid,
                           std::vector<QueueEntry>& queuedVideos);
    // Ends the command with a message to the user, unsaved.
    void Refuse(std::string text, std::string caption);
    void Finish(bool saved);
    void End(bool saved);
    void ThrowIfCancelled() const;

    // Runs f on the owning thread after everything posted before it, unless cancelled.
    void Post(std::function<void()> f);
    // Runs f on the owning thread and waits for it; throws Cancelled when cancelled first.
    void Call(const std::function<void()>& f);
    Answer Message(std::string text, std::string caption, MessageIcon icon);

    Services services_;
    std::filesystem::path downloadRoot_;
    ArticleState state_;
    bool running_ = false;
    UiWorkQueue uiWork_{this};
    std::thread worker_;
};

// The time of saving as the history shows it: "2020/5/1 12:30:45", the date alone at midnight.
std::string HistoryTimeText(const class QDateTime& moment);

}  // namespace tovrin
