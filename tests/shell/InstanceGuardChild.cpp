// A second start of the program for the single-instance tests: runs the guard with the link of its
// argument (none for a plain start), prints "handed-off" and exits 0 when an instance took the line, or
// prints "serving" and runs as the instance until it is killed.
#include "SingleInstanceGuard.h"

#include <cstdio>
#include <QCoreApplication>
#include <QLocalServer>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString link = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (handOffToRunningInstance(link)) {
        std::puts("handed-off");
        return 0;
    }
    if (instanceServer.isNull()) {
        std::puts("no-guard");
        return 3;
    }
    std::puts("serving");
    std::fflush(stdout);
    return app.exec();
}
