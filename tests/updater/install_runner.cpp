// A tiny program that installs one signed update into a folder, so that a test can kill it at
// any moment of the installation.
//
//   install_runner PROGRAM_DIR ARCHIVE VERSION PUBLIC_KEY_HEX   (the signature is ARCHIVE.sig)
//   install_runner --recover PROGRAM_DIR                        (what Pellmoor does first)

#include <cstdio>
#include <string>

#include "updater/staged_install.h"
#include "updater/update_error.h"
#include "updater/update_install.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--recover") {
        std::printf("%d\n", tovrin::RecoverInterruptedInstalls(argv[2]));
        return 0;
    }
    if (argc != 5) {
        std::fputs("usage: install_runner PROGRAM_DIR ARCHIVE VERSION KEY | --recover DIR\n",
                   stderr);
        return 2;
    }
    try {
        const std::string archive = argv[2];
        tovrin::InstallUpdate({archive, archive + ".sig", argv[3]}, argv[1],
                              {.publicKeyHex = argv[4]});
    } catch (const tovrin::UpdateError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
