/*
 * Loads Qt's Chinese base translation from Qt's translations folder and installs it; the
 * application owns the translator.
 */
#include "platform/qt_texts.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace tovrin {

bool InstallChineseQtTexts(QCoreApplication& app) {
    auto* texts = new QTranslator(&app);
    if (!texts->load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete texts;
        return false;
    }
    return QCoreApplication::installTranslator(texts);
}

}  // namespace tovrin
