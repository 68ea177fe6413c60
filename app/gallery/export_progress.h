#pragma once

// What the exports of the gallery share: how they report their progress and are cancelled, and
// the error they end with in the program's own words.

#include <functional>
#include <stdexcept>

#include "platform/cancel_token.h"

namespace tovrin {

struct ExportProgress {
    // The pictures done so far, of all; from the exporting thread.
    std::function<void(int done, int total)> step;
    const CancelToken* cancel = nullptr;

    void Step(int done, int total) const {
        if (cancel && cancel->IsCancelled()) {
            throw Cancelled();
        }
        if (step) {
            step(done, total);
        }
    }
};

// An export that could not be written; the text says why, for the user.
class ExportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tovrin
