#pragma once

// The download list and the history list: table views over the queue's and the history's models,
// row numbers and green address links drawn, the download list's progress bar and action link.

#include <QMenu>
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

    // The right-click menu for the row under the mouse (-1: none): open the file or its folder,
    // copy the address, download a file that has ended again; start or stop them all.
    void FillMenu(QMenu& menu, int row);
    // What the empty list says: how to begin.
    static QString EmptyHint();

  Q_SIGNALS:
    void openFile(const QString& file);
    void openFolder(const QString& folder);
    void copyAddress(const QString& address);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    DownloadListModel& list_;
};

// Writes `hint` in the middle of an empty view, grey and wrapped, so a new user knows where to
// start; a view with rows shows nothing of it.
void DrawEmptyHint(QAbstractItemView& view, const QString& hint);

class HistoryListView : public QTableView {
    Q_OBJECT
  public:
    HistoryListView(DownloadHistory& history, QWidget* parent = nullptr);

  Q_SIGNALS:
    void openFolder(const QString& folder);
    void openAddress(const QString& address);
    // A right click: the menu for the selected rows is to be filled, then it shows.
    void menuRequested(QMenu* menu);
};

}  // namespace tovrin
