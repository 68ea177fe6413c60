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
    setSelectionModel(list_.Selection());
    setItemDelegate(new ListCellDelegate(DownloadListModel::Url, true, this));
    SetUpTable(*this, {40, 550, 80, 80, 80, 90, 90, 60, 0});
    setColumnHidden(DownloadListModel::LocalFile, true);
    connect(this, &QTableView::clicked, this,
            [this](const QModelIndex& index) { list_.LeftClickCell(index.row(), index.column()); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QAction* startAll = menu.addAction(QStringLiteral("全部开始"));
        menu.addSeparator();
        QAction* stopAll = menu.addAction(QStringLiteral("全部停止"));
        startAll->setEnabled(list_.MenuEnabled());
        stopAll->setEnabled(list_.MenuEnabled());
        connect(startAll, &QAction::triggered, &list_, &DownloadListModel::StartAll);
        connect(stopAll, &QAction::triggered, &list_, &DownloadListModel::StopAll);
        menu.exec(viewport()->mapToGlobal(at));
    });
}

HistoryListView::HistoryListView(DownloadHistory& history, QWidget* parent) : QTableView(parent) {
    setModel(&history);
    setItemDelegate(new ListCellDelegate(DownloadHistory::Link, false, this));
    SetUpTable(*this, {40, 150, 330, 350, 350});
    setToolTip(QStringLiteral("鼠标双击，打开文章所在文件夹。"));
    connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const QString folder =
            model()->index(index.row(), DownloadHistory::Folder).data().toString();
        std::error_code ec;
        if (!folder.isEmpty() && std::filesystem::is_directory(folder.toStdString(), ec)) {
            Q_EMIT openFolder(folder);
        }
    });
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == DownloadHistory::Link) {
            Q_EMIT openAddress(index.data().toString());
        }
    });
}

}  // namespace tovrin
