#include "platform/qt_texts.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace tovrin {
namespace {

// Qt's own buttons speak Chinese whatever the locale says (the tests run in C).
TEST(ChineseQtTexts, QtsOwnWordsAreChinese) {
    test::EnsureCoreApplication();
    ASSERT_TRUE(InstallChineseQtTexts(*QCoreApplication::instance()))
        << "qtbase_zh_CN.qm is missing: install qt6-translations-l10n";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

}  // namespace
}  // namespace tovrin
