#pragma once

// The download queue: turns queue entries ("URL|file name") into running downloads, and is the
// model the download list shows, one row per download item. Rows and items are made and removed
// together. When the last item has left, the queue has drained: the gallery comes to the front,
// the completion sound plays and the article folder opens, each as the settings say.

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QTimer>

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop.h"
#include "ini_file.h"
#include "multi_downloader.h"

namespace tovrin {

// The state names the list shows, indexed by DownloadState.
inline constexpr std::array<std::string_view, 6> StatusNames = {"Ready",    "Done",    "Failed",
                                                                "Warnings", "Process", "Stopped"};

// The action cell: start an item that has ended, stop one that runs.
inline constexpr char kDownloadLink[] =
    R"(<b><p align="center"><a href="http://download"> 下载 </a></p></b>)";
inline constexpr char kStopLink[] =
    R"(<b><p align="center"><a href="http://download"> 停止 </a></p></b>)";

// Where a file goes and how soon it is fetched, chosen from its name.
struct FilePlacement {
    const char* folder;  // "Images", "Videos" or "Musics"
    DownloadPriority priority;
};
FilePlacement PlaceFile(std::string_view fileName);

// The file name of an entry comes from pages and service answers: separators and control
// characters become "_", and a name that is empty or only dots is made plain, so that a file
// always lands inside its folder.
std::string SafeEntryFileName(std::string_view fileName);

class DownloadQueue : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Number, Url, Size, Speed, Elapsed, Progress, Status, Action, LocalFile };
    static constexpr int kColumns = 9;
    static constexpr int ProgressRole = Qt::UserRole + 1;  // whole percent, column Progress

    DownloadQueue(MultiDownloader& downloader, IniFile& setup, Desktop& desktop,
                  QObject* parent = nullptr);

    // The folder files are saved under: DownloadRoot + ArticleFolder, as they are when an entry is
    // added (and when the queue drains).
    void SetArticleFolder(std::filesystem::path downloadRoot, std::string articleFolder);

    void AddtoLv(std::string_view entry);
    void ClearQueue();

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
    void StartAll();
    void StopAll();
    bool MenuEnabled() const { return !rows_.empty(); }

    // The gallery page, the sound and the folder, as configured; also run by the article command
    // when it queued nothing.
    void RunDrainActions();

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
    void OnStateChanged(DownloadId id, DownloadState state);
    void OnDataReceived(DownloadId id, const DownloadProgress& progress);
    void OnCompleted(DownloadId id);

    MultiDownloader& downloader_;
    IniFile& setup_;
    Desktop& desktop_;
    std::filesystem::path downloadRoot_;
    std::string articleFolder_;
    // Figures change several times a second per row; views hear of them a few times a second.
    void MarkChanged(DownloadId id);
    void FlushChanges();

    std::vector<Row> rows_;
    QItemSelectionModel selection_;
    std::set<DownloadId> changed_;
    QTimer flush_;
    ButtonState buttons_;
};

}  // namespace tovrin
