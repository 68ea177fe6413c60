#include "download_history.h"

namespace tovrin {

DownloadHistory::DownloadHistory(IniFile& file, QObject* parent)
    : QAbstractTableModel(parent), file_(file) {
    const std::vector<std::string> sections = file_.ReadSections();
    for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
        rows_.push_back({"", file_.ReadString(*it, kHistoryTime, ""), *it,
                         file_.ReadString(*it, kHistoryFolder, ""),
                         file_.ReadString(*it, kHistoryLink, "")});
    }
}

void DownloadHistory::AddHistory(const std::string& time, const std::string& title,
                                 const std::string& folder, const std::string& link) {
    beginInsertRows({}, 0, 0);
    rows_.insert(rows_.begin(), {"", time, title, folder, link});
    endInsertRows();
    file_.WriteString(title, kHistoryTime, time);
    file_.WriteString(title, kHistoryFolder, folder);
    file_.WriteString(title, kHistoryLink, link);
}

const std::string& DownloadHistory::Cell(int row, Column column) const {
    return rows_.at(static_cast<std::size_t>(row)).at(column);
}

int DownloadHistory::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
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
    return QString::fromStdString(Cell(index.row(), static_cast<Column>(index.column())));
}

QVariant DownloadHistory::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char* const kHeaders[kColumns] = {"#", "下载时间", "文章标题", "保存文件夹",
                                                   "原文链接"};
    return section >= 0 && section < kColumns ? QString::fromUtf8(kHeaders[section]) : QVariant();
}

}  // namespace tovrin
