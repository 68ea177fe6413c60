#pragma once

// The download queue: turns queue entries into running downloads, in the folder of the current
// article. A finished file leaves the queue and joins the gallery; when the last item has left,
// the queue has drained: the gallery comes to the front, the completion sound plays and the
// article folder opens, each as the settings say. The download list shows the queue through
// DownloadListModel.

#include <QObject>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/desktop.h"
#include "core/queue_entry.h"
#include "download/multi_downloader.h"
#include "platform/ini_file.h"

namespace tovrin {

// Where a file goes and how soon it is fetched, chosen from its name.
struct FilePlacement {
    const char* folder;  // "Images", "Videos" or "Musics"
    DownloadPriority priority;
    std::uint64_t maxSize;  // larger files are refused; 0 for no limit
};
FilePlacement PlaceFile(std::string_view fileName);

class DownloadQueue : public QObject {
    Q_OBJECT
  public:
    DownloadQueue(MultiDownloader& downloader, IniFile& setup, Desktop& desktop,
                  QObject* parent = nullptr);

    // The folder files are saved under: DownloadRoot + ArticleFolder, as they are when an entry is
    // added (and when the queue drains).
    void SetArticleFolder(std::filesystem::path downloadRoot, std::string articleFolder);

    // Adds a download item for the entry and starts it. A file an earlier run saved whole is kept
    // instead (it joins the gallery at once): 0 then.
    DownloadId Add(const QueueEntry& entry);
    // Removes every item, finished or not.
    void ClearQueue();

    // The local file of every item added since the queue was last cleared: the current article's.
    const std::vector<std::filesystem::path>& ArticleFiles() const { return articleFiles_; }
    // The items still in the queue, in the order they were added.
    const std::vector<DownloadId>& Items() const { return items_; }
    MultiDownloader& Downloader() { return downloader_; }

    // The gallery page, the sound and the folder, as configured; also run by the article command
    // when it queued nothing.
    void RunDrainActions();
    // While an article's page is read, a queue that drains waits with its actions: the article
    // command runs them when it ends.
    void DeferDrain(bool defer) { drainDeferred_ = defer; }

  Q_SIGNALS:
    void added(tovrin::DownloadId id);
    // A finished item has left the queue.
    void removed(tovrin::DownloadId id);
    void cleared();

  private:
    void OnCompleted(DownloadId id);
    // Finished files join the gallery at their place in the article, videos excepted.
    void ShowInGallery(const std::filesystem::path& file, std::size_t place);

    MultiDownloader& downloader_;
    IniFile& setup_;
    Desktop& desktop_;
    std::filesystem::path downloadRoot_;
    std::string articleFolder_;
    std::vector<DownloadId> items_;  // ascending: ids grow with every item added
    std::vector<std::filesystem::path> articleFiles_;
    std::map<DownloadId, std::size_t> places_;  // each item's place in articleFiles_
    bool drainDeferred_ = false;
};

}  // namespace tovrin
