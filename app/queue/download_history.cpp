#include "download_history.h"

#include "common/text_helpers.h"

#include <algorithm>

namespace tovrin {

// Presents the download history kept in an IniFile as a Qt table model. Rows reads the file lazily
// into a cached list, newest first. AddHistory and SetFilesComplete write the file first and touch
// the cached rows only after the write succeeds, sending the Qt insert and change signals that
// keep attached views current.
DownloadHistory::DownloadHistory(IniFile& file, QObject* parent)
    : QAbstractTableModel(parent), file_(file) {}

// The cache is mutable, so const readers such as rowCount may fill it on first use.
const std::vector<DownloadHistory::Row>& DownloadHistory::Rows() const {
    if (!rows_) {
        // Read once, straight into the rows; the file lists the oldest first.
        std::vector<Row> rows;
        // Each section name opens a new row holding its title, and each key callback fills the row
        // opened last.
        file_.Visit([&](std::string_view name) { rows.emplace_back()[Title] = name; },
                    [&](std::string_view key, std::string_view value) {
                        // The first value of each key, as a reader of the file finds it.
                        const Column column = EqualsIgnoreCase(key, kHistoryTime)     ? Time
                                              : EqualsIgnoreCase(key, kHistoryFolder) ? Folder
                                              : EqualsIgnoreCase(key, kHistoryLink)   ? Link
                                              : EqualsIgnoreCase(key, kHistoryFilesComplete)
                                                  ? Files
                                                  : Number;
                        std::string& cell = rows.back()[column];
                        if (column != Number && cell.empty()) {
                            cell = value;
                        }
                    });
        // The file lists the oldest section first; after this reverse, the section written last is
        // row 0.
        std::reverse(rows.begin(), rows.end());
        rows_ = std::move(rows);
    }
    return *rows_;
}

Status DownloadHistory::AddHistory(const std::string& time, const std::string& title,
                                   const std::string& folder, const std::string& link) {
    // The list is loaded before the write so that the new section is not read in from the file and
    // then inserted a second time below.
    Rows();  // the list as it was before this entry
    // Not all there until the check after its files says so: an article whose files are cut off
    // by a close or a kill stays recorded as incomplete.
    Status written = file_.WriteSection(title, {{kHistoryTime, time},
                                                {kHistoryFolder, folder},
                                                {kHistoryLink, link},
                                                {kHistoryFilesComplete, "0"}});
    if (!written.Ok()) {
        return written;
    }
    beginInsertRows({}, 0, 0);
    // The title is stored as IniName gives it, so it matches the section names read back from the
    // file.
    rows_->insert(rows_->begin(), {"", time, IniName(title), folder, link, "0"});
    endInsertRows();
    return {};
}

Status DownloadHistory::SetFilesComplete(const std::string& title, bool complete) {
    const std::string value = complete ? "1" : "0";
    Status written = file_.WriteString(title, kHistoryFilesComplete, value);
    // While the list is not loaded yet, only the file is written; the value comes in with the
    // first read.
    if (!written.Ok() || !rows_) {
        return written;
    }
    const std::string name = IniName(title);
    const auto row =
        std::find_if(rows_->begin(), rows_->end(), [&](const Row& r) { return r[Title] == name; });
    if (row != rows_->end()) {
        (*row)[Files] = value;
        const int at = static_cast<int>(row - rows_->begin());
        Q_EMIT dataChanged(index(at, Files), index(at, Files));
    }
    return {};
}

const std::string& DownloadHistory::Cell(int row, Column column) const {
    // at() throws when row or column is out of range.
    return Rows().at(static_cast<std::size_t>(row)).at(column);
}

bool DownloadHistory::SavedWhole(const std::string& link) const {
    const std::string key = ArticleAddressKey(link);
    // Both Rows() calls return the same cached vector, so the two iterators belong together.
    return std::any_of(Rows().begin(), Rows().end(), [&key](const Row& row) {
        return row[Files] == "1" && ArticleAddressKey(row[Link]) == key;
    });
}

int DownloadHistory::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Rows().size());
}

int DownloadHistory::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant DownloadHistory::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) {
        return {};
    }
    if (index.column() == Number) {
        return index.row() + 1;
    }
    if (index.column() == Files) {
        const std::string& value = Cell(index.row(), Files);
        // Entries without the key show nothing; "1" shows 齐全, and any other value shows 不全.
        return value.empty() ? QString() : QString::fromUtf8(value == "1" ? "齐全" : "不全");
    }
    return QString::fromStdString(Cell(index.row(), static_cast<Column>(index.column())));
}

QVariant DownloadHistory::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char* const kHeaders[kColumns] = {"#",          "下载时间", "文章标题",
                                                   "保存文件夹", "原文链接", "文件"};
    // A section outside 0 to 5 gives an empty QVariant.
    return section >= 0 && section < kColumns ? QString::fromUtf8(kHeaders[section]) : QVariant();
}

}  // namespace tovrin
