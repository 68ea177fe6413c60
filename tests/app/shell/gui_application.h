#pragma once

#include <QApplication>

namespace tovrin::test {

// The one GUI application object of a test process, made on first use and never destroyed:
// Qt's GUI objects must not be torn down by static destructors.
inline void EnsureGuiApplication() {
    if (QApplication::instance() == nullptr) {
        static char name[] = "shell_tests";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        new QApplication(argc, argv);
    }
}

}  // namespace tovrin::test
