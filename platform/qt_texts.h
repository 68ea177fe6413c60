#pragma once

// Qt's own texts (standard buttons, file dialogs, context menus of text fields) in Chinese, as
// every other word of the programs is, whatever the desktop's language. The translations come
// from the system's Qt (Debian: qt6-translations-l10n); without them Qt's English stays.

#include <QCoreApplication>

namespace tovrin {

// Loads qtbase_zh_CN from Qt's translations folder into `app`; false when it is not there.
bool InstallChineseQtTexts(QCoreApplication& app);

}  // namespace tovrin
