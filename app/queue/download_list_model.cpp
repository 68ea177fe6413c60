#include "download_list_model.h"

#include <algorithm>

#include "queue/format.h"

namespace tovrin {

// Mirrors the items of a DownloadQueue as table rows. Queue signals add, remove or clear rows, and
// downloader signals update their cells. Cell updates are batched: MarkChanged records the id and
// starts a 200 ms single-shot timer, and FlushChanges then sends one dataChanged per changed row.
// The selection drives the button state through UpdateButtons, which signals only on a real
// change. RowOf binary-searches by id, so rows must stay in ascending id order; OnAdded appends,
// so ids have to arrive in ascending order.
DownloadListModel::DownloadListModel(DownloadQueue& queue, Desktop& desktop, QObject* parent)
    : QAbstractTableModel(parent),
      queue_(queue),
      downloader_(queue.Downloader()),
      desktop_(desktop),
      selection_(this) {
    connect(&queue_, &DownloadQueue::added, this, &DownloadListModel::OnAdded);
    connect(&queue_, &DownloadQueue::removed, this, &DownloadListModel::OnRemoved);
    connect(&queue_, &DownloadQueue::cleared, this, &DownloadListModel::OnCleared);
    connect(&downloader_, &MultiDownloader::stateChanged, this, &DownloadListModel::OnStateChanged);
    connect(&downloader_, &MultiDownloader::dataReceived, this, &DownloadListModel::OnDataReceived);
    // The buttons follow the busy state, which ends with the completion.
    connect(&downloader_, &MultiDownloader::processCompleted, this, [this] { UpdateButtons(); });
    connect(&selection_, &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
    flush_.setSingleShot(true);
    flush_.setInterval(200);
    connect(&flush_, &QTimer::timeout, this, &DownloadListModel::FlushChanges);
    // Connections are made first, then every item already queued gets its row, in the queue's
    // order.
    for (const DownloadId id : queue_.Items()) {
        OnAdded(id);
    }
}

void DownloadListModel::MarkChanged(DownloadId id) {
    changed_.insert(id);
    // The timer is not restarted while it runs, so steady progress is flushed at most every 200 ms
    // instead of being put off without end.
    if (!flush_.isActive()) {
        flush_.start();
    }
}

void DownloadListModel::FlushChanges() {
    for (const DownloadId id : changed_) {
        if (const auto row = RowOf(id)) {
            // A row removed since it was marked has no row number and is skipped.
            Q_EMIT dataChanged(index(*row, Size), index(*row, Action));
        }
    }
    changed_.clear();
}

void DownloadListModel::OnAdded(DownloadId id) {
    const int row = static_cast<int>(rows_.size());
    const DownloadRequest& request = downloader_.Request(id);
    beginInsertRows({}, row, row);
    // The new row starts with progress 0 and only its address and local file filled in.
    Row added{id, {}, 0};
    added.cells[Url] = request.url;
    added.cells[LocalFile] = request.localFile.string();
    rows_.push_back(std::move(added));
    endInsertRows();
}

void DownloadListModel::OnRemoved(DownloadId id) {
    if (const auto row = RowOf(id)) {
        beginRemoveRows({}, *row, *row);
        rows_.erase(rows_.begin() + *row);
        endRemoveRows();
        // Dropping the id here keeps removed items from piling up in the pending set.
        changed_.erase(id);
    }
    UpdateButtons();
}

void DownloadListModel::OnCleared() {
    beginResetModel();
    rows_.clear();
    changed_.clear();
    endResetModel();
    UpdateButtons();
}

std::optional<DownloadId> DownloadListModel::SelectedItem() const {
    const QModelIndexList selected = selection_.selectedRows();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    return ItemAt(selected.front().row());
}

DownloadListModel::ButtonState DownloadListModel::UpdateButtons() {
    const auto item = SelectedItem();
    const bool busy = item && downloader_.IsBusy(*item);
    // Remove and download need a selected, idle item, and stop needs a busy one; with nothing
    // selected, all three are off.
    ButtonState state{item && !busy, item && !busy, item && busy};
    const bool changed = state.remove != buttons_.remove || state.download != buttons_.download ||
                         state.stop != buttons_.stop;
    buttons_ = state;
    if (changed) {
        Q_EMIT buttonsChanged();
    }
    return buttons_;
}

void DownloadListModel::Select(int row) {
    selection_.setCurrentIndex(index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DownloadListModel::LeftClickCell(int row, int column) {
    if (!SelectedItem() || row < 0 || row >= rowCount()) {
        return;
    }
    // Any cell of a valid row passes, but the action below works on the selected item, not on the
    // clicked row.
    if (column == Url) {
        desktop_.CopyText(Cell(row, Url));
        desktop_.ShowMessage("下载网址复制成功，您可以使用三方下载软件，进行下载！", "提示",
                             MessageIcon::Information, MessageButtons::Ok);
    } else if (column == Action) {
        const DownloadId item = *SelectedItem();
        if (downloader_.IsBusy(item)) {
            downloader_.Stop(item);
        } else {
            downloader_.Start(item);
        }
        UpdateButtons();
    }
}

bool DownloadListModel::CanRetry(int row) const {
    // A row can be retried when it is idle and not in the Ready state.
    return row >= 0 && row < rowCount() && !downloader_.IsBusy(ItemAt(row)) &&
           downloader_.State(ItemAt(row)) != DownloadState::Ready;
}

void DownloadListModel::Retry(int row) {
    if (CanRetry(row)) {
        Select(row);
        downloader_.Start(ItemAt(row));
        UpdateButtons();
    }
}

void DownloadListModel::StartAll() {
    for (int row = 0; row < rowCount(); ++row) {
        // Each Select fires selectionChanged and so runs UpdateButtons; the last row stays
        // selected.
        Select(row);
        if (!downloader_.IsBusy(ItemAt(row))) {
            downloader_.Start(ItemAt(row));
        }
    }
    UpdateButtons();
}

void DownloadListModel::StopAll() {
    for (int row = 0; row < rowCount(); ++row) {
        Select(row);
        if (downloader_.IsBusy(ItemAt(row))) {
            downloader_.Stop(ItemAt(row));
        }
    }
    UpdateButtons();
}

const std::string& DownloadListModel::Cell(int row, Column column) const {
    return rows_.at(static_cast<std::size_t>(row)).cells.at(column);
}

std::optional<int> DownloadListModel::RowOf(DownloadId id) const {
    const auto it =
        std::lower_bound(rows_.begin(), rows_.end(), id,
                         [](const Row& row, DownloadId wanted) { return row.item < wanted; });
    if (it == rows_.end() || it->item != id) {
        return std::nullopt;
    }
    return static_cast<int>(it - rows_.begin());
}

void DownloadListModel::OnStateChanged(DownloadId id, DownloadState state) {
    const auto row = RowOf(id);
    if (!row) {
        return;
    }
    Row& r = rows_[static_cast<std::size_t>(*row)];
    r.cells[Status] = StatusNames[static_cast<std::size_t>(state)];
    const bool ended = state == DownloadState::Failed || state == DownloadState::Warnings ||
                       state == DownloadState::Stopped;
    // Failed, Warnings and Stopped offer the download link again; every other state shows the stop
    // link.
    r.cells[Action] = ended ? kDownloadLink : kStopLink;
    MarkChanged(id);
}

void DownloadListModel::OnDataReceived(DownloadId id, const DownloadProgress& progress) {
    const auto row = RowOf(id);
    if (!row) {
        return;
    }
    Row& r = rows_[static_cast<std::size_t>(*row)];
    // For example, 512 of 2048 bytes gives 25; values are capped at 100, and an unknown total of 0
    // gives 0.
    r.progress = progress.totalSize == 0 ? 0
                                         : static_cast<int>(std::min<std::uint64_t>(
                                               100, 100 * progress.received / progress.totalSize));
    r.cells[Size] = FormatByteSize(static_cast<double>(progress.totalSize));
    r.cells[Speed] = FormatByteSize(progress.speed) + "/s";
    r.cells[Elapsed] = FormatDuration(progress.elapsedSeconds);
    // The status cell shows the remaining time while data arrives, until the next state change
    // writes a state name back.
    r.cells[Status] = FormatDuration(progress.remainingSeconds);
    MarkChanged(id);
}

int DownloadListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DownloadListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant DownloadListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    // The progress value is served only for the Progress column under ProgressRole; other roles
    // fall through to the display text.
    if (role == ProgressRole && index.column() == Progress) {
        return ProgressAt(index.row());
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (index.column() == Number) {
        return index.row() + 1;  // numbers stay consecutive when rows leave
    }
    return QString::fromStdString(Cell(index.row(), static_cast<Column>(index.column())));
}

QVariant DownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    // The last two headers are empty.
    static const char* const kHeaders[kColumns] = {"#",        "网址", "大小", "下载速度", "耗时",
                                                   "完成进度", "状态", "",     ""};
    return section >= 0 && section < kColumns ? QString::fromUtf8(kHeaders[section]) : QVariant();
}

}  // namespace tovrin
