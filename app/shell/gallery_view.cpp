#include "gallery_view.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

#include "gallery/gallery_model.h"
#include "shell/list_views.h"

namespace tovrin {

namespace {

constexpr int kTextHeight = 18;

// Draws one thumbnail: a soft shadow, the picture (or an icon while it loads, or for a file that
// is no picture), red when selected, the info text over it and the name under it.
class ThumbnailDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {GalleryView::kThumbnail, GalleryView::kThumbnail + kTextHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const QRect cell = option.rect;
        const QRect box(cell.topLeft(), QSize(GalleryView::kThumbnail, GalleryView::kThumbnail));
        // The current thumbnail counts as selected, as removal counts it.
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const bool selected = option.state.testFlag(QStyle::State_Selected) ||
                              (view && view->currentIndex() == index);
        painter->fillRect(cell, selected ? QColor(Qt::red) : QColor(Qt::white));
        const auto state =
            static_cast<GalleryModel::State>(index.data(GalleryModel::StateRole).toInt());
        const QImage thumbnail = index.data(Qt::DecorationRole).value<QImage>();
        if (state == GalleryModel::Ready && !thumbnail.isNull()) {
            // The picture fills the cell (the model made it that size); its shadow stays inside.
            QRect picture(QPoint(), thumbnail.size().boundedTo(box.size()));
            picture.moveCenter(box.center());
            painter->fillRect(picture.translated(3, 3).intersected(box), QColor(0, 0, 0, 40));
            painter->drawImage(picture, thumbnail);
            const QString info = index.data(GalleryModel::InfoTextRole).toString();
            QFont small = option.font;
            small.setPixelSize(11);
            painter->setFont(small);
            const QRect infoRect = QFontMetrics(small)
                                       .boundingRect(info)
                                       .adjusted(-3, -1, 3, 1)
                                       .translated(picture.topLeft() + QPoint(6, 14));
            painter->fillRect(infoRect, QColor(0, 0, 0, 140));
            painter->setPen(Qt::white);
            painter->drawText(infoRect, Qt::AlignCenter, info);
        } else {
            const QPixmap& icon = Icon(option.widget->style(), state == GalleryModel::NotPicture
                                                                   ? QStyle::SP_MediaVolume
                                                                   : QStyle::SP_FileIcon);
            QRect iconRect(QPoint(), icon.deviceIndependentSize().toSize());
            iconRect.moveCenter(box.center());
            painter->drawPixmap(iconRect, icon);
        }
        painter->setPen(selected ? Qt::white : Qt::black);
        painter->setFont(option.font);
        const QRect text(cell.left(), box.bottom() + 1, cell.width(), kTextHeight);
        painter->drawText(text, Qt::AlignCenter,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle,
                                                        text.width() - 4));
        painter->restore();
    }

  private:
    // The style's icon, looked up once: a theme lookup in every paint stalls the window while
    // a screenful of thumbnails is still loading.
    const QPixmap& Icon(const QStyle* style, QStyle::StandardPixmap which) const {
        QPixmap& icon = which == QStyle::SP_MediaVolume ? songIcon_ : loadingIcon_;
        if (icon.isNull()) {
            icon = style->standardIcon(which).pixmap(QSize(48, 48));
        }
        return icon;
    }

    mutable QPixmap songIcon_;
    mutable QPixmap loadingIcon_;
};

}  // namespace

GalleryView::GalleryView(GalleryModel& model, QWidget* parent) : QListView(parent) {
    setModel(&model);
    setItemDelegate(new ThumbnailDelegate(this));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setGridSize(QSize(kThumbnail + kGap, kThumbnail + kTextHeight + kGap));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setStyleSheet(QStringLiteral("QListView { background: white; }"));
}

std::vector<int> GalleryView::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        rows.push_back(index.row());
    }
    if (currentIndex().isValid()) {
        rows.push_back(currentIndex().row());  // the current thumbnail is selected too
    }
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void GalleryView::SelectOnly(int row) {
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

QString GalleryView::HintAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    const QRect cell = visualRect(index);
    const bool onThumbnail =
        index.isValid() &&
        QRect(cell.topLeft(), QSize(kThumbnail, kThumbnail + kTextHeight)).contains(point);
    return onThumbnail ? index.data(Qt::ToolTipRole).toString() : QString();
}

void GalleryView::CloseMenu() {
    if (menu_) {
        menu_->close();
    }
}

void GalleryView::mousePressEvent(QMouseEvent* event) {
    // Nothing changes yet: the selection follows when the button comes up.
    pressed_ = indexAt(event->position().toPoint());
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::RightButton && pressed_.isValid() &&
        !selectionModel()->isSelected(pressed_)) {
        SelectOnly(pressed_.row());  // a right click selects what it is on
    }
    event->accept();
}

void GalleryView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid() || index != pressed_) {
        event->accept();
        return;
    }
    const auto modifiers = event->modifiers();
    if (modifiers.testFlag(Qt::ControlModifier)) {
        // Toggled, but the last selected thumbnail stays selected. One taken out of the
        // selection is not left current either: the current thumbnail counts as selected, and
        // what was just deselected must not be removed.
        if (!selectionModel()->isSelected(index)) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select);
        } else if (SelectedRows().size() > 1) {
            selectionModel()->select(index, QItemSelectionModel::Deselect);
            if (currentIndex() == index) {
                selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            }
        }
    } else if (modifiers.testFlag(Qt::ShiftModifier) && currentIndex().isValid()) {
        const int from = std::min(currentIndex().row(), index.row());
        const int to = std::max(currentIndex().row(), index.row());
        selectionModel()->select(QItemSelection(model()->index(from, 0), model()->index(to, 0)),
                                 QItemSelectionModel::ClearAndSelect);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else {
        SelectOnly(index.row());
    }
    event->accept();
}

void GalleryView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();  // scrolling and selecting only: no dragging, no rubber band
}

void GalleryView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && currentIndex().isValid()) {
        Q_EMIT openRequested(currentIndex().row());
    }
    event->accept();
}

void GalleryView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu_ = &menu;
    Q_EMIT menuRequested(&menu);
    menu.exec(event->globalPos());
}

bool GalleryView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The file under the mouse; over a gap, no hint at all.
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString hint = HintAt(help->pos());
        if (hint.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), hint, this);
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

QString GalleryView::EmptyHint() {
    return QStringLiteral(
        "文章中的图片下载后显示在这里。\n"
        "在此处单击右键（或按键盘上的菜单键）打开菜单：\n"
        "从文件夹中调入图片，把图片合成 PDF、GIF 或 Word 文档。");
}

void GalleryView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (model()->rowCount() == 0) {
        DrawEmptyHint(*this, EmptyHint());
    }
}

}  // namespace tovrin
