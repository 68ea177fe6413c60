/*
 * Sends a service request after waiting its turn on the optional pacer; a wait ended by the
 * client's cancel token throws Cancelled.
 */
#include "media_context.h"

namespace tovrin {

HttpResponse ServiceGet(const MediaContext& context, const std::string& url) {
    if (context.servicePace) {
        static const CancelToken kNever;
        const CancelToken* cancel = context.http.Cancel();
        if (!context.servicePace->Wait(cancel ? *cancel : kNever)) {
            throw Cancelled();
        }
    }
    return context.http.Get(url);
}

}  // namespace tovrin
