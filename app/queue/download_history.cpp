#include "download_history.h"

namespace tovrin {

DownloadHistory::DownloadHistory(IniFile& file, QObject* parent)
    : QAbstractTableModel(parent), file_(file) {
    const std::vector<IniSection> sections = file_.ReadAll();
    rows_.reserve(sections.size());
    for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
        rows_.push_back({"", it->Value(kHistoryTime), it->name, it->Value(kHistoryFolder),
                         it->Value(kHistoryLink)});
    }
}

void DownloadHistory::AddHistory(const std::string& time, const std::string& title,
                                 const std::string& folder, const std::string& link) {
    file_.WriteSection(title,
                       {{kHistoryTime, time}, {kHistoryFolder, folder}, {kHistoryLink, link}});
    beginInsertRows({}, 0, 0);
    rows_.insert(rows_.begin(), {"", time, IniName(title), folder, link});
    endInsertRows();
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
