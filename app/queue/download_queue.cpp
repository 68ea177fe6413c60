/*
 * Turns queue entries into downloads and removes them as they finish. PlaceFile picks each file's
 * folder, priority and size cap from its name; Add records the file's place in the article, then
 * either keeps an existing whole file or hands a request to the downloader and starts it. items_
 * stays ascending because ids grow, so OnCompleted finds an item by binary search. A Done item
 * joins the gallery at its place and leaves both lists, and the drain actions run once the
 * downloader holds nothing and draining is not deferred.
 */
#include "download_queue.h"

#include <algorithm>
#include <system_error>

#include "common/text_helpers.h"
#include "core/settings_keys.h"
#include "queue/saved_file_check.h"

namespace tovrin {

namespace {

// No picture of an article is this large, nor any voice clip or song; an endless answer under such
// a name stops here instead of filling the disk. Videos have no natural limit.
constexpr std::uint64_t kMaxImageSize = 256ull << 20;
// 256 << 20 is 268,435,456 bytes for pictures; 1 << 30 is 1,073,741,824 bytes for audio.
constexpr std::uint64_t kMaxAudioSize = 1ull << 30;

}  // namespace

// Matches anywhere in the name, audio first: "song.mp3.mp4" lands in Musics. Any name that matches
// none, including an unknown extension, is placed as a picture with the picture cap.
FilePlacement PlaceFile(std::string_view fileName) {
    if (ContainsIgnoreCase(fileName, ".MP3") || ContainsIgnoreCase(fileName, ".M4A")) {
        return {"Musics", DownloadPriority::Higher, kMaxAudioSize};
    }
    if (ContainsIgnoreCase(fileName, ".MP4")) {
        return {"Videos", DownloadPriority::Lower, 0};
    }
    return {"Images", DownloadPriority::Higher, kMaxImageSize};
}

DownloadQueue::DownloadQueue(MultiDownloader& downloader, IniFile& setup, Desktop& desktop,
                             QObject* parent)
    : QObject(parent), downloader_(downloader), setup_(setup), desktop_(desktop) {
    connect(&downloader_, &MultiDownloader::processCompleted, this, &DownloadQueue::OnCompleted);
}

void DownloadQueue::SetArticleFolder(std::filesystem::path downloadRoot,
                                     std::string articleFolder) {
    downloadRoot_ = std::move(downloadRoot);
    articleFolder_ = std::move(articleFolder);
}

// place is the index the file gets in articleFiles_, so an article's first entry has place 0. A
// file that is already whole still takes a place and returns 0 without creating an item.
DownloadId DownloadQueue::Add(const QueueEntry& entry) {
    const FilePlacement placement = PlaceFile(entry.fileName);
    const std::filesystem::path folder = downloadRoot_ / articleFolder_ / placement.folder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows as the item's state
    const std::filesystem::path file = folder / entry.fileName;
    const std::size_t place = articleFiles_.size();
    articleFiles_.push_back(file);
    if (IsSavedWhole(file)) {
        ShowInGallery(file, place);
        return 0;
    }
    // A setting of 0 becomes 1, 25 becomes 10, and a missing one gives 5.
    const int connections =
        std::clamp(setup_.ReadInteger(setting::kSection, setting::kConnections, 5), 1, 10);
    const DownloadId id = downloader_.Add({entry.url, file, static_cast<unsigned>(connections),
                                           placement.priority, placement.maxSize});
    items_.push_back(id);
    places_[id] = place;
    // Signalled before Start, so listeners know the item before the downloader can report on it.
    Q_EMIT added(id);
    downloader_.Start(id);
    return id;
}

// Also empties articleFiles_, so the next article's places count from 0 again.
void DownloadQueue::ClearQueue() {
    downloader_.Clear();
    items_.clear();
    articleFiles_.clear();
    places_.clear();
    Q_EMIT cleared();
}

void DownloadQueue::RunDrainActions() {
    desktop_.ShowPage(Page::Gallery);
    if (setup_.ReadBool(setting::kSection, setting::kSound, true)) {
        desktop_.PlaySound("loadok");
    }
    const std::filesystem::path folder = downloadRoot_ / articleFolder_;
    std::error_code ec;
    // is_directory with an error code yields false on failure, so a missing or unreadable folder
    // is skipped rather than thrown on.
    if (setup_.ReadBool(setting::kSection, setting::kOpenFolderWhenDone, true) &&
        !articleFolder_.empty() && std::filesystem::is_directory(folder, ec)) {
        desktop_.OpenFolder(folder);
    }
}

void DownloadQueue::ShowInGallery(const std::filesystem::path& file, std::size_t place) {
    // Compares the full path and only in lower case.
    if (file.string().find("mp4") == std::string::npos) {
        desktop_.AddToGallery(file, place);
    }
}

void DownloadQueue::OnCompleted(DownloadId id) {
    // An id not in items_ returns here, before the drain check.
    const auto it = std::lower_bound(items_.begin(), items_.end(), id);
    if (it == items_.end() || *it != id) {
        return;
    }
    // An item that ended in any other state stays in items_ and in the downloader, so Count()
    // stays above zero and the queue does not drain.
    if (downloader_.State(id) == DownloadState::Done) {
        // places_[id] is read before its entry is erased.
        ShowInGallery(downloader_.Request(id).localFile, places_[id]);
        places_.erase(id);
        items_.erase(it);
        downloader_.Remove(id);
        Q_EMIT removed(id);
    }
    if (drainDeferred_ || downloader_.Count() != 0) {
        return;
    }
    RunDrainActions();
}

}  // namespace tovrin
