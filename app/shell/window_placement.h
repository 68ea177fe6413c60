#pragma once

// Where the main window stands, kept in setup.ini's section "FormSize" between runs.

#include <QWidget>

#include "platform/ini_file.h"

namespace tovrin {

// The normal geometry as "left,top,right,bottom" and the show state (1 normal, 2 minimised,
// 3 maximised), valid for the screen density saved.
Status SaveWindowPlacement(const QWidget& window, IniFile& setup);
// Puts the window back where it was, when that is still on a screen at the same density.
void RestoreWindowPlacement(QWidget& window, const IniFile& setup);

}  // namespace tovrin
