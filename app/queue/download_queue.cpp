#include "download_queue.h"

#include <algorithm>
#include <cassert>
#include <system_error>

#include "format.h"
#include "settings_keys.h"

namespace tovrin {

namespace {

bool ContainsIgnoreCase(std::string_view text, std::string_view upperPattern) {
    const auto it =
        std::search(text.begin(), text.end(), upperPattern.begin(), upperPattern.end(),
                    [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b; });
    return it != text.end();
}

QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

FilePlacement PlaceFile(std::string_view fileName) {
    if (ContainsIgnoreCase(fileName, ".MP3") || ContainsIgnoreCase(fileName, ".M4A")) {
        return {"Musics", DownloadPriority::Higher};
    }
    if (ContainsIgnoreCase(fileName, ".MP4")) {
        return {"Videos", DownloadPriority::Lower};
    }
    return {"Images", DownloadPriority::Higher};
}

std::string SafeEntryFileName(std::string_view fileName) {
    std::string safe(fileName);
    for (char& c : safe) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) {
            c = '_';
        }
    }
    if (safe.find_first_not_of('.') == std::string::npos) {
        std::replace(safe.begin(), safe.end(), '.', '_');
        if (safe.empty()) {
            safe = "_";
        }
    }
    return safe;
}

DownloadQueue::DownloadQueue(MultiDownloader& downloader, IniFile& setup, Desktop& desktop,
                             QObject* parent)
    : QAbstractTableModel(parent),
      downloader_(downloader),
      setup_(setup),
      desktop_(desktop),
      selection_(this) {
    connect(&downloader_, &MultiDownloader::stateChanged, this, &DownloadQueue::OnStateChanged);
    connect(&downloader_, &MultiDownloader::dataReceived, this, &DownloadQueue::OnDataReceived);
    connect(&downloader_, &MultiDownloader::processCompleted, this, &DownloadQueue::OnCompleted);
    connect(&selection_, &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
    flush_.setSingleShot(true);
    flush_.setInterval(200);
    connect(&flush_, &QTimer::timeout, this, &DownloadQueue::FlushChanges);
}

void DownloadQueue::MarkChanged(DownloadId id) {
    changed_.insert(id);
    if (!flush_.isActive()) {
        flush_.start();
    }
}

void DownloadQueue::FlushChanges() {
    for (const DownloadId id : changed_) {
        if (const auto row = RowOf(id)) {
            Q_EMIT dataChanged(index(*row, Size), index(*row, Action));
        }
    }
    changed_.clear();
}

void DownloadQueue::SetArticleFolder(std::filesystem::path downloadRoot,
                                     std::string articleFolder) {
    downloadRoot_ = std::move(downloadRoot);
    articleFolder_ = std::move(articleFolder);
}

void DownloadQueue::AddtoLv(std::string_view entry) {
    const auto bar = entry.find('|');
    const std::string url(entry.substr(0, bar));
    const std::string name = SafeEntryFileName(
        bar == std::string_view::npos ? std::string_view() : entry.substr(bar + 1));
    const FilePlacement placement = PlaceFile(name);
    const std::filesystem::path folder = downloadRoot_ / articleFolder_ / placement.folder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows as the item's state
    const std::filesystem::path localFile = folder / name;
    const int connections =
        std::clamp(setup_.ReadInteger(setting::kSection, setting::kConnections, 5), 1, 10);

    const DownloadId id =
        downloader_.Add({url, localFile, static_cast<unsigned>(connections), placement.priority});
    const int row = static_cast<int>(rows_.size());
    beginInsertRows({}, row, row);
    Row added{id, {}, 0};
    added.cells[Url] = url;
    added.cells[LocalFile] = localFile.string();
    rows_.push_back(std::move(added));
    endInsertRows();
    downloader_.Start(id);
}

void DownloadQueue::ClearQueue() {
    beginResetModel();
    rows_.clear();
    changed_.clear();
    downloader_.Clear();
    endResetModel();
    UpdateButtons();
}

std::optional<DownloadId> DownloadQueue::SelectedItem() const {
    const QModelIndexList selected = selection_.selectedRows();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    return ItemAt(selected.front().row());
}

DownloadQueue::ButtonState DownloadQueue::UpdateButtons() {
    const auto item = SelectedItem();
    const bool busy = item && downloader_.IsBusy(*item);
    ButtonState state{item && !busy, item && !busy, item && busy};
    const bool changed = state.remove != buttons_.remove || state.download != buttons_.download ||
                         state.stop != buttons_.stop;
    buttons_ = state;
    if (changed) {
        Q_EMIT buttonsChanged();
    }
    return buttons_;
}

void DownloadQueue::Select(int row) {
    selection_.setCurrentIndex(index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DownloadQueue::LeftClickCell(int row, int column) {
    if (!SelectedItem() || row < 0 || row >= rowCount()) {
        return;
    }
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
    }
}

void DownloadQueue::StartAll() {
    for (int row = 0; row < rowCount(); ++row) {
        Select(row);
        if (!downloader_.IsBusy(ItemAt(row))) {
            downloader_.Start(ItemAt(row));
        }
    }
    UpdateButtons();
}

void DownloadQueue::StopAll() {
    for (int row = 0; row < rowCount(); ++row) {
        Select(row);
        if (downloader_.IsBusy(ItemAt(row))) {
            downloader_.Stop(ItemAt(row));
        }
    }
    UpdateButtons();
}

void DownloadQueue::RunDrainActions() {
    desktop_.ShowPage(Page::Gallery);
    if (setup_.ReadBool(setting::kSection, setting::kSound, true)) {
        desktop_.PlaySound("loadok");
    }
    const std::filesystem::path folder = downloadRoot_ / articleFolder_;
    std::error_code ec;
    if (setup_.ReadBool(setting::kSection, setting::kOpenFolderWhenDone, true) &&
        !articleFolder_.empty() && std::filesystem::is_directory(folder, ec)) {
        desktop_.OpenFolder(folder);
    }
}

const std::string& DownloadQueue::Cell(int row, Column column) const {
    return rows_.at(static_cast<std::size_t>(row)).cells.at(column);
}

std::optional<int> DownloadQueue::RowOf(DownloadId id) const {
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [id](const Row& row) { return row.item == id; });
    if (it == rows_.end()) {
        return std::nullopt;
    }
    return static_cast<int>(it - rows_.begin());
}

void DownloadQueue::OnStateChanged(DownloadId id, DownloadState state) {
    const auto row = RowOf(id);
    if (!row) {
        return;
    }
    Row& r = rows_[static_cast<std::size_t>(*row)];
    r.cells[Status] = StatusNames[static_cast<std::size_t>(state)];
    const bool ended = state == DownloadState::Failed || state == DownloadState::Warnings ||
                       state == DownloadState::Stopped;
    r.cells[Action] = ended ? kDownloadLink : kStopLink;
    MarkChanged(id);
}

void DownloadQueue::OnDataReceived(DownloadId id, const DownloadProgress& progress) {
    const auto row = RowOf(id);
    if (!row) {
        return;
    }
    Row& r = rows_[static_cast<std::size_t>(*row)];
    r.progress = progress.totalSize == 0 ? 0
                                         : static_cast<int>(std::min<std::uint64_t>(
                                               100, 100 * progress.received / progress.totalSize));
    r.cells[Size] = FormatByteSize(static_cast<double>(progress.totalSize));
    r.cells[Speed] = FormatByteSize(progress.speed) + "/s";
    r.cells[Elapsed] = FormatDuration(progress.elapsedSeconds);
    r.cells[Status] = FormatDuration(progress.remainingSeconds);
    MarkChanged(id);
}

void DownloadQueue::OnCompleted(DownloadId id) {
    const auto row = RowOf(id);
    if (!row) {
        return;
    }
    if (downloader_.State(id) == DownloadState::Done) {
        const std::string& path = Cell(*row, LocalFile);
        if (path.find("mp4") == std::string::npos) {
            desktop_.AppendToGallery(path);
        }
        beginRemoveRows({}, *row, *row);
        rows_.erase(rows_.begin() + *row);
        downloader_.Remove(id);
        endRemoveRows();
    }
    UpdateButtons();
    if (desktop_.IsBusyShowing() || downloader_.Count() != 0) {
        return;
    }
    RunDrainActions();
}

int DownloadQueue::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DownloadQueue::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant DownloadQueue::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    if (role == ProgressRole && index.column() == Progress) {
        return ProgressAt(index.row());
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (index.column() == Number) {
        return index.row() + 1;  // numbers stay consecutive when rows leave
    }
    return ToQString(Cell(index.row(), static_cast<Column>(index.column())));
}

QVariant DownloadQueue::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char* const kHeaders[kColumns] = {"#",        "网址", "大小", "下载速度", "耗时",
                                                   "完成进度", "状态", "",     ""};
    return section >= 0 && section < kColumns ? QString::fromUtf8(kHeaders[section]) : QVariant();
}

}  // namespace tovrin
