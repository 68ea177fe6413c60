// Adds sections to an INI file as fast as it can, so that a test can run two at once:
// ini_writer FILE PREFIX COUNT.

#include <cstdlib>
#include <string>

#include "platform/ini_file.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    tovrin::IniFile ini(argv[1]);
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        if (!ini.WriteSection(std::string(argv[2]) + std::to_string(i), {{"k", "v"}, {"n", "m"}})
                 .Ok()) {
            return 1;
        }
    }
    return 0;
}
