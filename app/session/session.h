#pragma once

// One running program's state: the settings and history files, the HTTP client, the downloader,
// the download queue, the history and the article command, wired together once. The window,
// `Tovrin get` and the tests each build one; whatever shows the user (the window, a terminal, a
// recorder) is its Desktop.

#include <filesystem>
#include <optional>

#include "article_command.h"
#include "article_outcome.h"
#include "cancel_token.h"
#include "desktop.h"
#include "download_history.h"
#include "download_queue.h"
#include "endpoints.h"
#include "http_client.h"
#include "ini_file.h"
#include "multi_downloader.h"

namespace tovrin {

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
    };

    Session(Desktop& desktop, Options options);
    // Shuts down first.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::filesystem::path& ProgramFolder() const { return options_.programFolder; }
    const Endpoints& GetEndpoints() const { return options_.endpoints; }
    IniFile& Setup() { return setup_; }
    const HttpClient& Http() const { return http_; }
    MultiDownloader& Downloader() { return downloader_; }
    DownloadQueue& Queue() { return queue_; }
    DownloadHistory& History() { return history_; }
    ArticleCommand& Command() { return command_; }
    ArticleOutcome& Outcome() { return outcome_; }
    const CancelToken& Cancellation() const { return shutdown_; }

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
    ArticleCommand command_;
    ArticleOutcome outcome_;
};

}  // namespace tovrin
