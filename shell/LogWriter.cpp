#include "LogWriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTextStream>
#include <QThreadPool>
#include <QTime>

#include <atomic>
#include <climits>

namespace {

const QRegularExpression keyPattern(QStringLiteral("&rikey=\\w+"));
const QRegularExpression keyIdPattern(QStringLiteral("&rikeyid=[\\d-]+"));

std::atomic<quint64> loggedCharacters{0};
std::atomic<int> asyncLoggingDepth{0};
std::atomic<bool> quietLogging{false};
QMutex logMutex;

// Standard error as the log stream's first device.
struct StandardError : QFile {
    StandardError() { open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered); }
};

QTextStream& logStream() {
    static StandardError standardError;
    static QTextStream stream(&standardError);
    return stream;
}

struct LoggerPool : QThreadPool {
    LoggerPool() { setMaxThreadCount(1); }
};

QThreadPool& loggerPool() {
    static LoggerPool pool;
    return pool;
}

QElapsedTimer& logClock() {
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return clock;
}

// "HH:mm:ss" of the time since start-up; empty once it no longer fits a time of day.
QString timeField() {
    return QTime::fromMSecsSinceStartOfDay(int(qMin<qint64>(logClock().elapsed(), INT_MAX)))
        .toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

void LoggerTask::run() {
    QMutexLocker lock(&logMutex);
    logStream() << line_;
    logStream().flush();
}

void writeLogLine(QString line) {
    line.replace(keyPattern, QStringLiteral("&rikey=REDACTED"));
    line.replace(keyIdPattern, QStringLiteral("&rikeyid=REDACTED"));

    const quint64 length = quint64(line.size());
    const quint64 previous = loggedCharacters.fetch_add(length);
    if (previous >= LOG_SIZE_CAP) {
        return;
    }
    if (previous + length >= LOG_SIZE_CAP) {
        line = QStringLiteral("Log size limit reached!");
    }

    if (asyncLoggingDepth.load() > 0) {
        loggerPool().start(new LoggerTask(line), 0);
    } else {
        LoggerTask task(line);
        task.setAutoDelete(false);
        task.run();
    }
}

void qtLogHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    QString typeName;
    switch (type) {
    case QtDebugMsg:
        typeName = QStringLiteral("Debug");
        break;
    case QtWarningMsg:
        typeName = QStringLiteral("Warning");
        break;
    case QtCriticalMsg:
        typeName = QStringLiteral("Critical");
        break;
    case QtFatalMsg:
        typeName = QStringLiteral("Fatal");
        break;
    case QtInfoMsg:
        typeName = QStringLiteral("Info");
        break;
    }
    if (quietLogging.load() && (type == QtDebugMsg || type == QtWarningMsg || type == QtInfoMsg)) {
        return;
    }
    writeLogLine(QStringLiteral("%1 - Qt %2: %3\n").arg(timeField(), typeName, message));
}

quint64 loggedCharacterCount() {
    return loggedCharacters.load();
}

void enterAsyncLogging() {
    asyncLoggingDepth.fetch_add(1);
}

void leaveAsyncLogging() {
    asyncLoggingDepth.fetch_sub(1);
}

void waitForQueuedLogLines() {
    loggerPool().waitForDone();
}

void redirectLogStream(QIODevice* device) {
    QMutexLocker lock(&logMutex);
    logStream().setDevice(device);
}

void startLogClock() {
    logClock().start();
}

void setQuietLogging() {
    quietLogging.store(true);
}
