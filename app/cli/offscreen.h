#pragma once

#include <cstdlib>

namespace tovrin {

// Before a command word makes Qt's GUI application (fonts for a PDF): no window is shown, so
// none is needed, also where no display is. A platform the user named stays.
inline void PreferOffscreenPlatform() {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

}  // namespace tovrin
