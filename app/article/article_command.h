#pragma once

// The article download command: from an address to a folder holding the article's page and the
// queue entries of all its media. The command runs as a background job, so that no request ever
// blocks the window; everything that touches the queue, the history or the user is carried to
// the owning thread in the order the command produced it. A cancellation (the program is
// closing) ends its request at once and lets nothing of it run afterwards. Whether an article is
// at work, and whether its page is being read, is the command's to say: the window's busy overlay
// only follows it.

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/desktop.h"
#include "core/endpoints.h"
#include "core/queue_entry.h"
#include "platform/background_job.h"
#include "platform/cancel_token.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/request_pacer.h"
#include "queue/download_history.h"
#include "queue/download_queue.h"

namespace tovrin {

struct MediaContext;

// What the last article left behind: its address, page text and folder, and why it was not
// saved (empty when it was, or while it is at work).
struct ArticleState {
    std::string articleUrl;
    std::string pageHtml;
    std::string articleFolder;
    std::filesystem::path articleDir;
    std::string failure;
    bool verification = false;  // WeChat answered with its verification page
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
        RequestPacer& servicePace;  // spaces the media services' requests
    };

    ArticleCommand(Services services, std::filesystem::path downloadRoot,
                   QObject* parent = nullptr);
    // The owner cancels a running command first (see Wait).
    ~ArticleCommand() override;

    void SetDownloadRoot(std::filesystem::path root) { downloadRoot_ = std::move(root); }
    const std::filesystem::path& DownloadRoot() const { return downloadRoot_; }

    // Starts the command for an address. Refuses silently (false) while a command runs, while
    // any file transfers, or when the address lacks "://". The address without its "#rd" marks is
    // then State().articleUrl, and its page is being read.
    bool Run(std::string_view address);
    // From Run until `finished`.
    bool IsRunning() const { return running_; }
    // While the article's page is read and its media resolved: the busy overlay shows, and the
    // queue's drain actions wait.
    bool IsReading() const { return reading_; }
    const ArticleState& State() const { return state_; }

    // The user gives up the article while it is read (the busy overlay's button, Esc): its
    // requests end at once and it ends unsaved, with a word on the status line only.
    void CancelReading();

    // After the cancel token was cancelled: returns once the worker has ended. Nothing of the
    // command runs afterwards, and `finished` is not emitted.
    void Wait();

  Q_SIGNALS:
    // Run has started the command for State().articleUrl.
    void started();
    // The command has ended; `saved` when the page was saved and recorded in the history.
    void finished(bool saved);

  private:
    // The command's steps from the first request on, in the background; whether the page was
    // saved and recorded.
    bool Work(std::string url, std::filesystem::path downloadRoot, const CancelToken& givenUp);
    // The article's songs, voice clips and videos, in the background; a failure abandons it.
    Status QueueMedia(const MediaContext& media, const std::string& url, const std::string& page,
                      const class HtmlDocument& document);
    enum class Telling { Message, ErrorReport, StatusLine, Verification };
    // Ends the article unsaved, telling why (in a message box with `caption`, as the error
    // report, or on the status line only — also for a verification page, which State() then
    // notes) and keeping it in State().failure: false.
    bool Abandon(const std::string& why, Telling telling, const std::string& caption = "注意");
    // On the owning thread: the overlay and the queue's drain follow.
    void SetReading(bool reading);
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
    bool reading_ = false;
    // While Work runs, on its thread: cancelled when the program closes or the user gives up.
    const CancelToken* stop_ = nullptr;
    BackgroundJob job_;
};

// The time of saving as the history shows it: "2020/5/1 12:30:45", the date alone at midnight.
std::string HistoryTimeText(const class QDateTime& moment);

}  // namespace tovrin
