// A stand-in program around the single-instance guard: prints "registered" when it may run and
// then "activated" each time a later copy asks it to come forward; exits 3 when another copy is
// registered. Arguments: instance name, runtime folder.

#include <QCoreApplication>

#include <cstdio>

#include "common/single_instance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        return 2;
    }
    tovrin::SingleInstanceGuard guard(QString::fromLocal8Bit(argv[1]),
                                      QString::fromLocal8Bit(argv[2]));
    const bool running = guard.IsAlreadyRunning([] {
        std::puts("activated");
        std::fflush(stdout);
    });
    if (running) {
        return 3;
    }
    std::puts("registered");
    std::fflush(stdout);
    return app.exec();
}
