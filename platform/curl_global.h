#pragma once

namespace tovrin {

// libcurl's process-wide set-up must run once before any handle is made, and not concurrently
// with anything else in libcurl; every user of libcurl calls this first.
void EnsureCurlInitialized();

}  // namespace tovrin
