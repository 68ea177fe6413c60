#pragma once

// One running program's state: the settings and history files, the HTTP client, the downloader,
// the download queue, the history and the article command, wired together once. The window,
// `Tovrin get` and the tests each build one; whatever shows the user (the window, a terminal, a
// recorder) is its Desktop.

#include <chrono>
#include <filesystem>
#include <optional>

#include "article/article_command.h"
#include "core/desktop.h"
#include "core/endpoints.h"
#include "download/multi_downloader.h"
#include "platform/cancel_token.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "queue/download_history.h"
#include "queue/download_queue.h"
#include "session/article_outcome.h"
#include "session/saved_forms.h"
#include "session/waiting_articles.h"

namespace tovrin {

// How far apart the requests to the media services go by default (see bench/README.md).
inline constexpr std::chrono::milliseconds kServicePace{1000};

class Session {
  public:
    struct Options {
        std::filesystem::path programFolder;  // setup.ini and History.ini live here
        Endpoints endpoints = Endpoints::FromEnvironment();
        DownloaderOptions downloader;
        // Where article folders go; the start-up rule (StartDownloadRoot) when unset.
        std::optional<std::filesystem::path> downloadRoot;
        // That rule's default; "Tovrin" in the program folder when empty.
        std::filesystem::path defaultDownloadRoot;
        // The least time between two requests to WeChat's and Tencent's services (videos,
        // voices, songs), which keep count of them as of page reads. Pictures and videos from the
        // media servers are not spaced.
        std::chrono::milliseconds servicePace{kServicePace};
        // The mean gap between two article page reads; setup.ini's when not given.
        std::optional<std::chrono::milliseconds> articlePace;
        // The first pause after WeChat asked for verification.
        std::chrono::milliseconds coolDown{std::chrono::minutes(10)};

        // The running program's own: its program folder and default download root.
        static Options ForThisProgram();
    };

    Session(Desktop& desktop, Options options);
    // Shuts down first.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // What it was built with (the program folder, the endpoints, ...).
    const Options& GetOptions() const { return options_; }
    IniFile& Setup() { return setup_; }
    const HttpClient& Http() const { return http_; }
    MultiDownloader& Downloader() { return downloader_; }
    DownloadQueue& Queue() { return queue_; }
    DownloadHistory& History() { return history_; }
    ArticleCommand& Command() { return command_; }
    ArticleOutcome& Outcome() { return outcome_; }
    WaitingArticles& Waiting() { return waiting_; }
    SavedForms& Forms() { return forms_; }
    const CancelToken& Cancellation() const { return shutdown_; }

    // The gap between page reads setup.ini asks for (3 s unless set).
    std::chrono::milliseconds ArticlePaceSetting();

    // An article is being read or files are moving.
    bool IsWorking() const;

    // Cancels the article command and every transfer and waits until their threads have ended;
    // nothing of them runs, shows or plays afterwards. The session is then finished.
    void Shutdown();

  private:
    Options options_;
    CancelToken shutdown_;  // first: everything below may look at it until it is gone
    IniFile setup_;
    IniFile historyFile_;
    HttpClient http_;
    MultiDownloader downloader_;
    DownloadQueue queue_;
    DownloadHistory history_;
    RequestPacer servicePace_;
    ArticleCommand command_;
    ArticleOutcome outcome_;
    WaitingArticles waiting_;
    SavedForms forms_;
};

}  // namespace tovrin
