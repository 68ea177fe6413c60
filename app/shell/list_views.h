#pragma once

// The download list and the history list: table views over the queue's and the history's models,
// row numbers and green address links drawn, the download list's progress bar and action link.

#include <QStyledItemDelegate>
#include <QTableView>

namespace tovrin {

class DownloadListModel;
class DownloadHistory;

// Draws a list's address column as a green link and, in the download list, the progress column
// as a bar and the action column as a link.
class ListCellDelegate : public QStyledItemDelegate {
  public:
    ListCellDelegate(int addressColumn, bool downloadList, QObject* parent)
        : QStyledItemDelegate(parent), addressColumn_(addressColumn), downloadList_(downloadList) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    int addressColumn_;
    bool downloadList_;
};

class DownloadListView : public QTableView {
    Q_OBJECT
  public:
    DownloadListView(DownloadListModel& list, QWidget* parent = nullptr);

  private:
    DownloadListModel& list_;
};

class HistoryListView : public QTableView {
    Q_OBJECT
  public:
    HistoryListView(DownloadHistory& history, QWidget* parent = nullptr);

  Q_SIGNALS:
    void openFolder(const QString& folder);
    void openAddress(const QString& address);
};

}  // namespace tovrin
