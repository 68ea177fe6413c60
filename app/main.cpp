// Tovrin: saves WeChat articles with all their media. `Tovrin get` works without a window.

#include <cstdio>
#include <cstring>

#include "get_command.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "get") == 0) {
        return tovrin::RunGetCommand(argc, argv);
    }
    std::fputs(
        "Usage: Tovrin get [--dir DIR] URL...\n"
        "The window is not part of this build yet.\n",
        stderr);
    return 2;
}
