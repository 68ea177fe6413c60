#pragma once

// The median wall time of a piece of work run several times, for the benchmarks.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace tovrin::bench {

inline double MedianMs(const std::function<void()>& work, int rounds = 7) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace tovrin::bench
