// Tovrin: saves WeChat articles with all their media. `Tovrin get` works without a window.

#include <cstdio>
#include <cstring>

namespace {

constexpr char kUsage[] =
    "Usage: Tovrin get [--dir DIR] URL...\n"
    "Saves each article address with its images, videos, voice clips and songs under DIR\n"
    "(the download folder of setup.ini when not given), without opening a window.\n";

}  // namespace

int main(int argc, char** argv) {
    const bool getHelp = argc == 3 && std::strcmp(argv[1], "get") == 0 &&
                         (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0);
    if (getHelp) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::fputs(kUsage, stderr);
    std::fputs("The window and the article pipeline are not part of this build yet.\n", stderr);
    return 2;
}
