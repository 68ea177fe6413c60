#pragma once

#include <filesystem>

namespace tovrin {

// Starts the program with the user's session, or no longer: the per-user freedesktop entry
// `$XDG_CONFIG_HOME/autostart/Tovrin.desktop` (~/.config by default) running `executable`.
// Throws FileWriteError ("Unable to write to <path>") when the entry cannot be written.
void SetAutoStart(bool on, const std::filesystem::path& executable);

// Where that entry lives.
std::filesystem::path AutoStartEntry();

}  // namespace tovrin
