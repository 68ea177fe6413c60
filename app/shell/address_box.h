#pragma once

// The address box: a rounded, bold line edit whose border turns red under the mouse or with the
// focus, with embedded items (download arrow, settings, donate) and its own context menu. Enter
// does nothing: a download starts only from the arrow, the menu or the clipboard.

#include <QLineEdit>

namespace tovrin {

class AddressBox : public QLineEdit {
    Q_OBJECT
  public:
    // The embedded items, by the index their clicks report.
    enum Item { Download = 0, Settings = 2, Donate = 4 };

    explicit AddressBox(QWidget* parent = nullptr);

  Q_SIGNALS:
    void itemClicked(int index);
    // The context menu is about to open: its owner fills the paste item.
    void menuRequested(QMenu* menu);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void UpdateBorder();
    bool hovered_ = false;
};

}  // namespace tovrin
