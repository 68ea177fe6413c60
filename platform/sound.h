#pragma once

#include <string_view>

namespace tovrin {

// Plays the program's sound of that name (letter case ignored) and returns at once while it
// plays. The program carries one, "loadok", the completion chime. An unknown name, or a session
// without a sound server, plays nothing and reports nothing.
void PlayProgramSound(std::string_view name);

}  // namespace tovrin
