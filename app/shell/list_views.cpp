/*
 * Draws and wires the two list views. SetUpTable gives both tables one look (whole-row selection,
 * no editing, fixed row and header heights, middle elision, a yellow selection) and their starting
 * widths; ListCellDelegate then paints the cells that are not plain text. The download view shares
 * its model's selection model and turns clicks and right clicks into model calls or signals. The
 * history view only emits signals, and its right-click menu is filled by whoever answers
 * menuRequested. Whoever owns either view opens the files, folders and addresses those signals
 * carry.
 */
#include "list_views.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>

#include <filesystem>

#include "queue/download_history.h"
#include "queue/download_list_model.h"

namespace tovrin {

namespace {

const QColor kLinkGreen(0x00, 0x80, 0x00);

// Widths go to columns by position: with {40, 550, 80}, column 0 gets 40 px and column 2 gets 80,
// and columns past the list keep Qt's default. The view is left in single selection, so a caller
// that wants another mode or other resize modes must set them after this call.
void SetUpTable(QTableView& view, const std::vector<int>& widths) {
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.verticalHeader()->hide();
    view.verticalHeader()->setDefaultSectionSize(28);
    view.horizontalHeader()->setFixedHeight(23);
    view.horizontalHeader()->setHighlightSections(false);
    view.setShowGrid(false);
    view.setWordWrap(false);  // one line per row; long addresses are elided
    view.setTextElideMode(Qt::ElideMiddle);
    view.setStyleSheet(QStringLiteral(
        "QTableView { selection-background-color: #FEFDD3; selection-color: #004080; }"
        "QHeaderView::section { background: white; border: none; border-bottom: 1px solid #ddd; "
        "}"));
    for (std::size_t column = 0; column < widths.size(); ++column) {
        view.setColumnWidth(static_cast<int>(column), widths[column]);
    }
}

}  // namespace

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // Only the download list has a progress column, so the history delegate never draws a bar. The
    // bar is inset 4 px left and right and 6 px top and bottom, reads ProgressRole as 0 to 100,
    // and returns before the default item painting.
    if (downloadList_ && index.column() == DownloadListModel::Progress) {
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(4, 6, -4, -6);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = index.data(DownloadListModel::ProgressRole).toInt();
        bar.text = QString::number(bar.progress) + QLatin1Char('%');
        bar.textVisible = true;
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
        return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (downloadList_ && index.column() == DownloadListModel::Action) {
        // The cell holds the link's markup; it shows as its words.
        const QString html = index.data().toString();
        // Markup that contains the stop word shows that word, empty markup shows nothing, and any
        // other markup shows the download word.
        item.text = html.contains(QStringLiteral("停止")) ? QStringLiteral("停止")
                    : html.isEmpty()                      ? QString()
                                                          : QStringLiteral("下载");
        item.font.setBold(true);
        item.font.setUnderline(true);
        item.displayAlignment = Qt::AlignCenter;
        item.palette.setColor(QPalette::Text, Qt::blue);
    } else if (index.column() == addressColumn_) {
        item.font.setUnderline(true);
        item.palette.setColor(QPalette::Text, kLinkGreen);
    }
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
}

DownloadListView::DownloadListView(DownloadListModel& list, QWidget* parent)
    : QTableView(parent), list_(list) {
    setModel(&list_);
    // The view uses the model's own selection model, so the model's Selection() and the view's
    // highlight are one; FillMenu relies on this to highlight the clicked row.
    setSelectionModel(list_.Selection());
    setItemDelegate(new ListCellDelegate(DownloadListModel::Url, true, this));
    SetUpTable(*this, {40, 550, 80, 80, 80, 90, 90, 60, 0});
    // LocalFile is hidden but stays in the model, where FillMenu reads the file path for the open
    // actions.
    setColumnHidden(DownloadListModel::LocalFile, true);
    connect(this, &QTableView::clicked, this,
            [this](const QModelIndex& index) { list_.LeftClickCell(index.row(), index.column()); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        // indexAt gives row -1 below the last row, which FillMenu takes as no row: only start-all
        // and stop-all can then be enabled.
        FillMenu(menu, indexAt(at).row());
        menu.exec(viewport()->mapToGlobal(at));
    });
}

QString DownloadListView::EmptyHint() {
    return QStringLiteral(
        "把文章网址粘贴到上方的地址栏，点击右侧的下载箭头开始下载。\n"
        "在设置中勾选“监控剪贴板”后，复制文章网址即可开始下载。\n"
        "下载时在列表上单击右键，可以打开文件、复制网址、重新下载或全部停止。");
}

void DownloadListView::FillMenu(QMenu& menu, int row) {
    const auto add = [&](const char* name, const char* caption, bool enabled, auto slot) {
        QAction* action = menu.addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    // The row is checked against the model because it can be -1. A row that fails gives an empty
    // path and address, and each row action is then disabled.
    const bool onRow = row >= 0 && row < list_.rowCount();
    if (onRow) {
        list_.Selection()->setCurrentIndex(
            list_.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    const std::filesystem::path file =
        onRow ? std::filesystem::path(list_.Cell(row, DownloadListModel::LocalFile))
              : std::filesystem::path();
    const QString address =
        onRow ? QString::fromStdString(list_.Cell(row, DownloadListModel::Url)) : QString();
    // One error_code for all checks keeps the filesystem calls from throwing; any error reads as
    // false and only disables the item. An empty path fails both checks.
    std::error_code ec;
    // The lambdas copy file and address, so each action uses the row's values from the moment the
    // menu was built.
    add("openDownloadedFile", "打开文件", onRow && std::filesystem::is_regular_file(file, ec),
        [this, file] { Q_EMIT openFile(QString::fromStdString(file.string())); });
    add("openDownloadFolder", "打开所在文件夹",
        onRow && std::filesystem::is_directory(file.parent_path(), ec),
        [this, file] { Q_EMIT openFolder(QString::fromStdString(file.parent_path().string())); });
    add("copyDownloadAddress", "复制网址", onRow && !address.isEmpty(),
        [this, address] { Q_EMIT copyAddress(address); });
    add("retryDownload", "重新下载", onRow && list_.CanRetry(row),
        [this, row] { list_.Retry(row); });
    menu.addSeparator();
    add("startAllDownloads", "全部开始", list_.MenuEnabled(), [this] { list_.StartAll(); });
    add("stopAllDownloads", "全部停止（本文章）", list_.MenuEnabled(), [this] { list_.StopAll(); });
}

// The base class paints first, so the hint is drawn over the empty table rather than wiped by it.
void DownloadListView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (list_.rowCount() == 0) {
        DrawEmptyHint(*this, EmptyHint());
    }
}

// Paints on the viewport, so it belongs in a view's paintEvent. The text fills the viewport less
// 40 px on each side, one point larger than the view's font.
void DrawEmptyHint(QAbstractItemView& view, const QString& hint) {
    QPainter painter(view.viewport());
    painter.setPen(QColor(0x80, 0x80, 0x80));
    QFont font = view.font();
    font.setPointSizeF(font.pointSizeF() + 1);
    painter.setFont(font);
    const QRect area = view.viewport()->rect().adjusted(40, 40, -40, -40);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, hint);
}

HistoryListView::HistoryListView(DownloadHistory& history, QWidget* parent) : QTableView(parent) {
    setModel(&history);
    setItemDelegate(new ListCellDelegate(DownloadHistory::Link, false, this));
    // Of these five widths, the resize modes below take over Time, Files and the three text
    // columns. SetUpTable sets single selection, which the ExtendedSelection below replaces, so
    // this call must stay first.
    SetUpTable(*this, {40, 150, 330, 350, 350});
    // Every column in sight at any width: the texts share what the number, the time and the
    // files flag leave.
    QHeaderView& header = *horizontalHeader();
    header.setMinimumSectionSize(40);
    header.setSectionResizeMode(DownloadHistory::Time, QHeaderView::ResizeToContents);
    header.setSectionResizeMode(DownloadHistory::Files, QHeaderView::ResizeToContents);
    for (const int text :
         {DownloadHistory::Title, DownloadHistory::Folder, DownloadHistory::Link}) {
        header.setSectionResizeMode(text, QHeaderView::Stretch);
    }
    // Several articles at once, for a book of them or to save them again.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setToolTip(QStringLiteral("鼠标双击，打开文章所在文件夹。"));
    connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The Folder cell of the clicked row is used whichever column was double-clicked; an empty
        // or missing folder emits nothing.
        const QString folder =
            model()->index(index.row(), DownloadHistory::Folder).data().toString();
        std::error_code ec;
        if (!folder.isEmpty() && std::filesystem::is_directory(folder.toStdString(), ec)) {
            Q_EMIT openFolder(folder);
        }
    });
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // A single click opens only the link column's text; clicks on other columns just select.
        if (index.column() == DownloadHistory::Link) {
            Q_EMIT openAddress(index.data().toString());
        }
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A right click outside the selection selects the row under it, as file managers do.
        const QModelIndex index = indexAt(at);
        // A right click on a row already in the selection keeps the whole selection, so the menu
        // acts on all selected rows; a click on empty space keeps the selection too.
        if (index.isValid() && !selectionModel()->isRowSelected(index.row(), {})) {
            selectRow(index.row());
        }
        QMenu menu(this);
        // Receivers fill the menu while the signal is emitted. The menu lives on the stack, so
        // they must not keep the pointer, and a menu left empty is not shown.
        Q_EMIT menuRequested(&menu);
        if (!menu.isEmpty()) {
            menu.exec(viewport()->mapToGlobal(at));
        }
    });
}

}  // namespace tovrin
