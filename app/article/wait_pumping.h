#pragma once

namespace tovrin {

// Waits the given time, rounded up to whole 100 ms slices, running the calling thread's pending
// events after each slice so that a window stays responsive.
void WaitPumping(unsigned milliseconds);

}  // namespace tovrin
