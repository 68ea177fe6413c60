#pragma once

#include <filesystem>

#include "common/result.h"

namespace tovrin {

// Starts the program with the user's session, or no longer: the per-user freedesktop entry
// `$XDG_CONFIG_HOME/autostart/Tovrin.desktop` (~/.config by default) running `executable`.
// Fails (WriteFailure) when the entry cannot be written.
Status SetAutoStart(bool on, const std::filesystem::path& executable);

// Where that entry lives.
std::filesystem::path AutoStartEntry();

}  // namespace tovrin
