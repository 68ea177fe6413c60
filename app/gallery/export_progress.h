#pragma once

// What the exports of the gallery share: how they report their progress and are cancelled, and
// how they end with a failure in the program's own words.

#include <functional>
#include <stdexcept>

#include "common/result.h"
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

// Inside an export only: it could not be written, the text says why for the user. Each export's
// entry point turns it into the Status it returns (Exporting).
class ExportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The export's steps, their ExportError as the failure it returns; Cancelled passes on.
template <typename Steps>
Status Exporting(Steps&& steps) {
    try {
        steps();
        return {};
    } catch (const ExportError& error) {
        return Status::Failed(error.what());
    }
}

// Inside an export: a failed step ends it.
inline void Require(const Status& status) {
    if (!status.Ok()) {
        throw ExportError(status.Error());
    }
}
template <typename T>
T Require(Result<T> result) {
    Require(result.GetStatus());
    return std::move(*result);
}

}  // namespace tovrin
