/*
 * Saves and restores the window's normal rectangle and show state in the FormSize section of the
 * ini file. Edges are stored as left, top, right and bottom, with the right and bottom edges
 * exclusive. A restore applies the stored rectangle only when the saved DPI matches the window's
 * and its title strip is visible on a screen that exists now; the minimised or maximised state is
 * then set from ShowCmd.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

namespace tovrin {

namespace {

constexpr char kFormSize[] = "FormSize";

// "l,t,r,b" split at blanks and commas; unreadable numbers keep the fallback's.
QRect ReadRect(const std::string& text, const QRect& fallback) {
    // QRect's right and bottom are inclusive, so one is added to match the stored exclusive edges;
    // a 100×50 rectangle at 10,20 reads as 10,20,110,70.
    int values[4] = {fallback.left(), fallback.top(), fallback.right() + 1, fallback.bottom() + 1};
    const QStringList parts = QString::fromStdString(text).split(
        QRegularExpression(QStringLiteral("[ ,]+")), Qt::SkipEmptyParts);
    // With fewer than four parts, the remaining values keep the fallback's.
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        if (ok) {
            values[i] = value;
        }
    }
    // Subtracts the one again, so 10,20,110,70 becomes a 100×50 rectangle.
    return QRect(QPoint(values[0], values[1]), QPoint(values[2] - 1, values[3] - 1));
}

// Whether enough of the window's top would be on a screen that exists now to take hold of it (a
// screen it was on may have been unplugged).
bool OnAScreen(const QRect& window) {
    // Only a 40-pixel strip along the window's top is tested, the part the user grabs to move it.
    const QRect titleBar(window.left(), window.top(), window.width(), 40);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect visible = screen->availableGeometry().intersected(titleBar);
        // At least 100 by 20 pixels of that strip must lie within a single screen's available
        // area; pieces spread over several screens do not add up.
        if (visible.width() >= 100 && visible.height() >= 20) {
            return true;
        }
    }
    return false;
}

}  // namespace

Status SaveWindowPlacement(const QWidget& window, IniFile& setup) {
    const QRect normal = window.normalGeometry();
    // 2 is stored for minimised, 3 for maximised and 1 otherwise, the same values the restore
    // switch reads.
    const int showCmd = window.isMinimized() ? 2 : window.isMaximized() ? 3 : 1;
    return setup.WriteSection(kFormSize, {{"FormVersion", "0"},
                                          {"Flags", "0"},
                                          {"ShowCmd", std::to_string(showCmd)},
                                          {"PixelsPerInch", std::to_string(window.logicalDpiX())},
                                          {"MinMaxPos", "-1,-1,-1,-1"},
                                          {"NormPos", QStringLiteral("%1,%2,%3,%4")
                                                          .arg(normal.left())
                                                          .arg(normal.top())
                                                          .arg(normal.right() + 1)
                                                          .arg(normal.bottom() + 1)
                                                          .toStdString()}});
}

void RestoreWindowPlacement(QWidget& window, const IniFile& setup) {
    // A negative FormVersion skips the whole restore, the show state included.
    if (setup.ReadInteger(kFormSize, "FormVersion", 0) < 0) {
        return;
    }
    const std::string normPos = setup.ReadString(kFormSize, "NormPos", "");
    const std::string minMaxPos = setup.ReadString(kFormSize, "MinMaxPos", "");
    // A missing PixelsPerInch reads as -1, which never matches, so the stored rectangle is used
    // only with a recorded DPI that matches.
    if ((!normPos.empty() || !minMaxPos.empty()) &&
        setup.ReadInteger(kFormSize, "PixelsPerInch", -1) == window.logicalDpiX()) {
        const QRect stored = ReadRect(normPos, window.geometry());
        // An empty or inverted rectangle is rejected, and so is one whose top lies off every
        // screen.
        if (stored.left() < stored.right() && OnAScreen(stored)) {
            window.setGeometry(stored);
        }
    }
    switch (setup.ReadInteger(kFormSize, "ShowCmd", 0)) {
        // 2, 6 and 7 all restore minimised; 1, a missing entry and any other value leave the
        // window state unchanged.
        case 2:
        case 6:
        case 7:
            window.setWindowState(Qt::WindowMinimized);
            break;
        case 3:
            window.setWindowState(Qt::WindowMaximized);
            break;
        default:
            break;
    }
}

}  // namespace tovrin
