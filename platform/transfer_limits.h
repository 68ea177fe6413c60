#pragma once

#include <chrono>
#include <cstdint>

namespace tovrin {

// How long a request may wait and how slow it may be before it is given up.
struct TransferLimits {
    std::chrono::milliseconds connectTimeout{15000};
    // A transfer slower than `speedFloor` bytes a second over `speedWindow` is given up.
    std::uint32_t speedFloor = 512;
    std::chrono::seconds speedWindow{20};
    // The longest a whole request may take; zero for no limit (files of any size).
    std::chrono::milliseconds totalTimeout{0};
};

}  // namespace tovrin
