/*
 * A frameless tool window that shows a spinner in its top 84 pixels and a cancel button below it.
 * While the window is shown, a 40 ms timer advances the arc and repaints only the ring area. Each
 * time it is shown, the window is centred on the primary screen.
 */
#include "busy_overlay.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace tovrin {

namespace {

constexpr int kRingArea = 84;  // the spinner's square at the top

}  // namespace

BusyOverlay::BusyOverlay(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(116, 124);
    auto* cancel = new QPushButton(QStringLiteral("取消 (Esc)"), this);
    cancel->setObjectName(QStringLiteral("cancelReading"));
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->setToolTip(QStringLiteral("停止读取这篇文章"));
    // The button sits just below the ring area: y 88, with 14 pixels of margin at each side (88
    // wide out of 116).
    cancel->setGeometry(14, kRingArea + 4, width() - 28, 28);
    connect(cancel, &QPushButton::clicked, this, &BusyOverlay::cancelRequested);
    frames_.setInterval(40);
    connect(&frames_, &QTimer::timeout, this, [this] {
        // Twelve degrees per 40 ms frame makes a full turn every 30 frames, about 1.2 s.
        angle_ = (angle_ + 12) % 360;
        update(0, 0, width(), kRingArea);
    });
}

void BusyOverlay::showEvent(QShowEvent* event) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->geometry().center() - rect().center());
    }
    frames_.start();
    QWidget::showEvent(event);
}

void BusyOverlay::hideEvent(QHideEvent* event) {
    frames_.stop();
    QWidget::hideEvent(event);
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The window is 116 wide minus 30 at each side, and the area 84 tall minus 14 above and below,
    // giving a 56 by 56 circle.
    const QRectF ring = QRectF(0, 0, width(), kRingArea).adjusted(30, 14, -30, -14);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 8, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(ring);
    painter.setPen(QPen(QColor(0x07, 0xc1, 0x60), 8, Qt::SolidLine, Qt::RoundCap));
    // Qt measures angles in sixteenths of a degree, counterclockwise, so a negative start turns
    // the 100-degree arc clockwise.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

}  // namespace tovrin
