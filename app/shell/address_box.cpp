/*
 * A line edit with three trailing actions, each reporting its Item value through itemClicked. The
 * border's style sheet is rebuilt whenever hovering or focus changes. Enter is swallowed, and the
 * context menu is left for the owner to fill through menuRequested.
 */
#include "address_box.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>

namespace tovrin {

AddressBox::AddressBox(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("请输入或者粘贴微信公众号网址，点击右面箭头下载..."));
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(16);
    setFont(bold);
    setMinimumHeight(31);
    // Each click emits the item's enum value (Donate 4, Settings 2, Download 0), not its position
    // in this list.
    const struct {
        Item item;
        QStyle::StandardPixmap icon;
        const char* hint;
    } items[] = {{Donate, QStyle::SP_DialogYesButton, "捐助"},
                 {Settings, QStyle::SP_FileDialogDetailedView, "设置"},
                 {Download, QStyle::SP_ArrowDown, "打开链接下载"}};
    for (const auto& entry : items) {
        QAction* action = addAction(style()->standardIcon(entry.icon), QLineEdit::TrailingPosition);
        action->setToolTip(QString::fromUtf8(entry.hint));
        const int index = entry.item;
        connect(action, &QAction::triggered, this, [this, index] { Q_EMIT itemClicked(index); });
    }
    UpdateBorder();
}

void AddressBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepted without reaching QLineEdit, so returnPressed and editingFinished are never
        // emitted for Enter.
        event->accept();  // Enter starts nothing
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void AddressBox::enterEvent(QEnterEvent* event) {
    // hovered_ is set before UpdateBorder reads it; hasFocus() alone would miss the mouse.
    hovered_ = true;
    UpdateBorder();
    QLineEdit::enterEvent(event);
}

void AddressBox::leaveEvent(QEvent* event) {
    hovered_ = false;
    UpdateBorder();
    QLineEdit::leaveEvent(event);
}

void AddressBox::focusInEvent(QFocusEvent* event) {
    // The base handler runs first, so hasFocus() already reports the new focus when UpdateBorder
    // reads it.
    QLineEdit::focusInEvent(event);
    UpdateBorder();
}

void AddressBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    UpdateBorder();
}

void AddressBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The menu is a local; the pointer given out is valid only until this method returns, so
    // receivers must fill it during the emit.
    Q_EMIT menuRequested(&menu);
    selectAll();
    menu.exec(event->globalPos());
}

void AddressBox::UpdateBorder() {
    // Red while hovered or focused, grey otherwise; each call replaces the whole style sheet.
    const bool red = hovered_ || hasFocus();
    setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 9px; "
                                 "padding: 2px 8px; background: white; }")
                      .arg(red ? QStringLiteral("#ff0000") : QStringLiteral("#808080")));
}

}  // namespace tovrin
