#pragma once

namespace tovrin {

// `Tovrin get [--dir DIR] URL...`: saves each article as the window would, without a window.
// Exit status 0 when every article was saved and every file arrived, 1 otherwise, 2 for a usage
// error. argv[1] is "get".
int RunGetCommand(int argc, char** argv);

}  // namespace tovrin
