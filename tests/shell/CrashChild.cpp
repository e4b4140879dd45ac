// tw_crash_child MODE LOG_DIRECTORY STREAM: sets up logging as start-up does (STREAM "file": no usable
// standard error, so the log goes to a file in LOG_DIRECTORY; "stderr": it stays on standard error),
// installs the handlers and crash reports, and crashes as MODE says: "null", "abort", "two-threads"
// (two threads fault at once) or "async" (100 lines queued to the logger thread, then a fault).
#include "LogHandlers.h"
#include "LogWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QtDebug>

#include <barrier>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {

int* volatile nothing = nullptr;

// A store through null that reaches the processor: the sanitizers' own null check is off here.
__attribute__((no_sanitize("undefined"), noinline)) void storeThroughNull() {
    *nothing = 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const char* mode = argv[1];
    const QString logDirectory = QString::fromLocal8Bit(argv[2]);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.7"));
    redirectLogToFile(logDirectory, strcmp(argv[3], "stderr") == 0, QDateTime::currentSecsSinceEpoch());
    startLogClock();
    if (installLogHandlers(logDirectory) != 0) {
        return 3;
    }
    qInfo() << "crash child ready";

    if (strcmp(mode, "null") == 0) {
        storeThroughNull();
    } else if (strcmp(mode, "abort") == 0) {
        abort();
    } else if (strcmp(mode, "two-threads") == 0) {
        std::barrier start(2);
        std::thread other([&start] {
            start.arrive_and_wait();
            storeThroughNull();
        });
        start.arrive_and_wait();
        storeThroughNull();
        other.join();
    } else if (strcmp(mode, "async") == 0) {
        enterAsyncLogging();
        for (int i = 0; i < 100; ++i) {
            qInfo().noquote() << "queued line" << i;
        }
        storeThroughNull();
    }
    return 4;
}
