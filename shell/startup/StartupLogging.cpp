#include "StartupLogging.h"

#include "AppPaths.h"
#include "LogHandlers.h"
#include "LogWriter.h"
#include "platform/InterruptSignals.h"

#include <QDateTime>
#include <QtDebug>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool descriptorOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

} // namespace

StandardHandles readStandardHandles() {
    return StandardHandles{descriptorOpen(STDOUT_FILENO), descriptorOpen(STDERR_FILENO)};
}

void startLogging(const StandardHandles& handles) {
    const QString logDirectory = AppPaths::getLogDir();
    redirectLogToFile(logDirectory, handles.errorUsable, QDateTime::currentSecsSinceEpoch());
    startLogClock();
    const int interruptError = installInterruptHandlers();
    if (const int error = installLogHandlers(logDirectory); error < 0) {
        qWarning() << "Crash reports are not written:" << error;
    }
    if (interruptError < 0) {
        qWarning() << "Interrupt signals are not handled:" << interruptError;
    }
    removeOldLogFiles(logDirectory);
}

void stopLogging() {
    restoreLogHandlers();
    waitForQueuedLogLines();
    fflush(stderr);
    fflush(stdout);
}
