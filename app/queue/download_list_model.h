#pragma once

// The model the download list shows: one row per item of the queue, with its address, size,
// speed, times, progress, state and action link. The list's clicks, its menu and the hidden
// button bar's enabled state act on it.

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QTimer>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/desktop.h"
#include "queue/download_queue.h"

namespace tovrin {

// The state names the list shows, indexed by DownloadState.
inline constexpr std::array<std::string_view, 6> StatusNames = {"Ready",    "Done",    "Failed",
                                                                "Warnings", "Process", "Stopped"};

// The action cell: start an item that has ended, stop one that runs.
inline constexpr char kDownloadLink[] =
    R"(<b><p align="center"><a href="http://download"> 下载 </a></p></b>)";
inline constexpr char kStopLink[] =
    R"(<b><p align="center"><a href="http://download"> 停止 </a></p></b>)";

class DownloadListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Number, Url, Size, Speed, Elapsed, Progress, Status, Action, LocalFile };
    static constexpr int kColumns = 9;
    static constexpr int ProgressRole = Qt::UserRole + 1;  // whole percent, column Progress

    DownloadListModel(DownloadQueue& queue, Desktop& desktop, QObject* parent = nullptr);

    QItemSelectionModel* Selection() { return &selection_; }
    std::optional<DownloadId> SelectedItem() const;

    struct ButtonState {
        bool remove = false;
        bool download = false;
        bool stop = false;
    };
    ButtonState UpdateButtons();

    // A left click on a cell of a selected row: the address is copied, the action link starts
    // or stops the item.
    void LeftClickCell(int row, int column);
    // A row whose file has ended without arriving whole (failed, stopped) can be downloaded
    // again.
    bool CanRetry(int row) const;
    void Retry(int row);
    void StartAll();
    void StopAll();
    bool MenuEnabled() const { return !rows_.empty(); }

    DownloadId ItemAt(int row) const { return rows_.at(static_cast<std::size_t>(row)).item; }
    const std::string& Cell(int row, Column column) const;
    int ProgressAt(int row) const { return rows_.at(static_cast<std::size_t>(row)).progress; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  Q_SIGNALS:
    void buttonsChanged();

  private:
    struct Row {
        DownloadId item;
        std::array<std::string, kColumns> cells;
        int progress = 0;
    };

    std::optional<int> RowOf(DownloadId id) const;
    void Select(int row);
    void OnAdded(DownloadId id);
    void OnRemoved(DownloadId id);
    void OnCleared();
    void OnStateChanged(DownloadId id, DownloadState state);
    void OnDataReceived(DownloadId id, const DownloadProgress& progress);
    // Figures change several times a second per row; views hear of them a few times a second.
    void MarkChanged(DownloadId id);
    void FlushChanges();

    DownloadQueue& queue_;
    MultiDownloader& downloader_;
    Desktop& desktop_;
    std::vector<Row> rows_;  // in the queue's order, so ascending by item
    QItemSelectionModel selection_;
    std::set<DownloadId> changed_;
    QTimer flush_;
    ButtonState buttons_;
};

}  // namespace tovrin
