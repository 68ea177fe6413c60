#pragma once

// The program's version: compared with the update server's as a number, shown as text.

namespace tovrin {

inline constexpr double AppVersion = 2.79;
inline constexpr char kAppVersionText[] = "2.79";

}  // namespace tovrin
