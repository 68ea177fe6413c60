#pragma once

#include <QApplication>

#include "support/test_files.h"

namespace tovrin::test {

// The one GUI application object of a test process, made on first use and never destroyed:
// Qt's GUI objects must not be torn down by static destructors.
inline void EnsureGuiApplication() {
    if (QApplication::instance() == nullptr) {
        IsolateFromSession();
        static char name[] = "tovrin_gui_test";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        new CatchingApplication<QApplication>(argc, argv);
    }
}

}  // namespace tovrin::test
