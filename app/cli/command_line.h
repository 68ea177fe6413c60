#pragma once

#include <optional>

namespace tovrin {

// The command words of `Tovrin`: "get" runs without a window; any other word is a usage error
// (exit status 2), also without a display. Nothing when the command line names no command word:
// the window is to open.
std::optional<int> RunCommandWord(int argc, char** argv);

}  // namespace tovrin
