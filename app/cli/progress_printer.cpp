/*
 * Turns the downloader's signals into terminal output. State and progress signals fill a map of
 * running items keyed by download id, and the completion signal moves an item out of it, counts it
 * and prints its one line. On a terminal, a 250 ms timer redraws a live block below the printed
 * lines: a bar per running file, a total line and an optional status line. drawnLines_ is the
 * state that PrintLine, SetStatus and Redraw share, so each of them knows how many lines to move
 * up and erase before drawing again.
 */
#include "progress_printer.h"

#include "queue/format.h"

namespace tovrin {

namespace {

// How a file ended, in the terminal's words (the window's list keeps its own).
constexpr std::array<const char*, 6> kStateNames = {"等待", "完成",   "失败",
                                                    "警告", "下载中", "已停止"};

}  // namespace

ProgressPrinter::ProgressPrinter(MultiDownloader& downloader, std::FILE* out, bool terminal,
                                 QObject* parent)
    : QObject(parent), downloader_(downloader), out_(out), terminal_(terminal) {
    // The queue frees a finished item as soon as it completes: keep what is printed of it here.
    connect(&downloader_, &MultiDownloader::stateChanged, this,
            [this](DownloadId id, DownloadState state) {
                Running& item = running_[id];
                // The request is fetched once, at the first state change for this id; an empty url
                // marks an entry whose request is not filled yet.
                if (item.request.url.empty()) {
                    item.request = downloader_.Request(id);
                }
                item.state = state;
                item.why = downloader_.Why(id);
            });
    connect(&downloader_, &MultiDownloader::dataReceived, this,
            [this](DownloadId id, const DownloadProgress& progress) {
                // operator[] makes the entry if data arrives before any state change, and the next
                // state change then fills its request.
                running_[id].progress = progress;
            });
    connect(&downloader_, &MultiDownloader::processCompleted, this, &ProgressPrinter::OnCompleted);
    if (terminal_) {
        connect(&redraw_, &QTimer::timeout, this, &ProgressPrinter::Redraw);
        redraw_.start(250);
    }
}

void ProgressPrinter::OnCompleted(DownloadId id) {
    const auto it = running_.find(id);
    // A completion for an id never seen in a signal has nothing to print.
    if (it == running_.end()) {
        return;
    }
    // The item is moved out before erase, because the map holds the only record once the queue has
    // freed the item.
    const Running item = std::move(it->second);
    running_.erase(it);
    const DownloadState state = item.state;
    const DownloadRequest& request = item.request;
    const std::uint64_t size = item.progress.received;
    ++finished_;
    // Any end other than Done counts as failed, stopped and warned items included.
    failed_ += state != DownloadState::Done;
    bytesDone_ += size;
    // The state's numeric value indexes kStateNames, so the enum's order and its count of six
    // values must match these names.
    const std::string line = std::string(kStateNames[static_cast<std::size_t>(state)]) + "  " +
                             request.localFile.string() + "  " +
                             FormatByteSize(static_cast<double>(size)) +
                             (state == DownloadState::Done ? "" : "  " + request.url) +
                             (item.why.empty() ? "" : "  " + item.why);
    PrintLine(line);
}

void ProgressPrinter::PrintLine(const std::string& line) {
    if (terminal_ && drawnLines_ > 0) {
        // Lines scroll above the live block, which is drawn again below them.
        std::fprintf(out_, "\x1b[%dA\x1b[J", drawnLines_);
        drawnLines_ = 0;
    }
    std::fprintf(out_, "%s\n", line.c_str());
    if (terminal_) {
        Redraw();
    }
    std::fflush(out_);
}

void ProgressPrinter::SetStatus(std::string status) {
    status_ = std::move(status);
    if (terminal_) {
        Redraw();
    }
}

void ProgressPrinter::Redraw() {
    if (running_.empty() && status_.empty() && drawnLines_ == 0) {
        return;  // nothing moving: the last line printed stays the last
    }
    std::string block;
    if (drawnLines_ > 0) {
        block += "\x1b[" + std::to_string(drawnLines_) + "A\x1b[J";
    }
    int lines = 0;
    for (const auto& [id, item] : running_) {
        const auto& p = item.progress;
        // Integer percent: 3,000 of 12,000 bytes gives 25, which fills 5 of the 20 cells. An
        // unknown total of 0 shows as 0%.
        const int percent = p.totalSize == 0 ? 0 : static_cast<int>(100 * p.received / p.totalSize);
        const int filled = percent / 5;
        block += "  [" + std::string(static_cast<std::size_t>(filled), '#') +
                 std::string(static_cast<std::size_t>(20 - filled), '.') + "] " +
                 std::to_string(percent) + "%  " + FormatByteSize(p.speed) + "/s  " +
                 item.request.localFile.filename().string() + "\n";
        ++lines;
    }
    block += "  已结束 " + std::to_string(finished_) + " 个文件，" +
             FormatByteSize(static_cast<double>(bytesDone_)) +
             (failed_ > 0 ? "，其中 " + std::to_string(failed_) + " 个没有完成" : "") + "\n";
    ++lines;
    if (!status_.empty()) {
        block += "  " + status_ + "\n";
        ++lines;
    }
    std::fputs(block.c_str(), out_);
    std::fflush(out_);
    // Remembered so that the next redraw or printed line knows how many lines to move up and
    // clear.
    drawnLines_ = lines;
}

}  // namespace tovrin
