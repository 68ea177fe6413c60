#pragma once

// The gallery page: thumbnails of 150 × 150 with 4 pixel gaps on white, the info text
// "W x H x bits" drawn over each and the file name under it, red selection. Selection follows the
// gallery's rules: a click selects when the button comes up, a right click selects too, and the
// last selected thumbnail cannot be clicked away. The hint is the file under the mouse, none over
// a gap. What the menu and the double click do is the gallery commands' business.

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QPointer>

#include <vector>

#include "gallery/gallery_model.h"

namespace tovrin {

class GalleryView : public QListView {
    Q_OBJECT
  public:
    static constexpr int kThumbnail = GalleryModel::kThumbnailSide;
    static constexpr int kGap = 4;

    GalleryView(GalleryModel& model, QWidget* parent = nullptr);

    // The selected rows, highest first: those in the selection and the current one.
    std::vector<int> SelectedRows() const;
    // Makes the row the current and only selected one.
    void SelectOnly(int row);
    // Closes the context menu when it is open (the dock does when the mouse comes onto it).
    void CloseMenu();
    // The hint at a point of the viewport: the file of the thumbnail there, empty over a gap.
    QString HintAt(const QPoint& point) const;
    // What the empty gallery says: where its menu is.
    static QString EmptyHint();

  Q_SIGNALS:
    // The context menu is about to open: its owner fills it.
    void menuRequested(QMenu* menu);
    void openRequested(int row);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QPersistentModelIndex pressed_;
    QPointer<QMenu> menu_;
};

}  // namespace tovrin
