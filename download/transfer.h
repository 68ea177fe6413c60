#pragma once

// One request of a download item: opening it (a byte range, the whole file, or one byte that
// tells the size), and reading its answer as libcurl delivers it: whether the status and headers
// let its body into the part file, the size they tell, and the body itself.

#include <memory>

#include "download/download_job.h"

namespace tovrin {

// A request for `piece` of the item's file (`whole`: the whole body from byte 0), ready to be
// added to a multi handle; nothing when libcurl cannot make one.
std::unique_ptr<Connection> OpenTransfer(Job& job, bool whole, ByteRange piece,
                                         const DownloaderOptions& options);

// Decides from the status and headers whether the body belongs in the file, learning the size
// they tell; false, with the connection's verdict saying why, when it does not.
bool CheckAnswer(Connection& c);
long StatusOf(CURL* easy);

}  // namespace tovrin
