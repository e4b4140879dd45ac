/*
 * Funnels log text from any thread into one text stream. writeLogLine redacts launch keys, counts
 * characters against a cap and then writes at once or queues a LoggerTask on a single-thread pool;
 * both ways end in LoggerTask::run, which writes under logMutex. The same mutex guards changes of
 * the stream's device, which starts as standard error and may become a log file. The time field
 * comes from a replaceable millisecond clock.
 */
#include "LogWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QtDebug>
#include <QTextStream>
#include <QThreadPool>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

const QRegularExpression keyPattern(QStringLiteral("&rikey=\\w+"));
// The hyphen admits negative ids: &rikeyid=-42 is matched whole.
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
    // Declared before the stream so that it is destroyed after it; a QTextStream flushes to its
    // device when it goes.
    static StandardError standardError;
    static QTextStream stream(&standardError);
    return stream;
}

// The log file once start-up redirected to it; replaced only under logMutex.
std::unique_ptr<QFile>& logFile() {
    static std::unique_ptr<QFile> file;
    return file;
}

struct LoggerPool : QThreadPool {
    // One thread keeps queued lines in the order they were queued.
    LoggerPool() { setMaxThreadCount(1); }
};

QThreadPool& loggerPool() {
    static LoggerPool pool;
    return pool;
}

qint64 monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::atomic<qint64> logClockStart{monotonicMilliseconds()};
std::atomic<LogClockSource> logClockSource{nullptr};

// Writes the decimal digits of `value`, at least `width` of them, at `out`; returns how many.
std::size_t writeDigits(quint64 value, std::size_t width, char* out) {
    // A 64-bit value has at most 20 digits, so 24 is enough as long as `width` stays within it
    // too.
    char reversed[24];
    std::size_t count = 0;
    do {
        reversed[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Padding goes after the reversed digits and so ends up in front: 7 with width 2 is stored as
    // 7, 0 and written as 07.
    while (count < width) {
        reversed[count++] = '0';
    }
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = reversed[count - 1 - i];
    }
    return count;
}

} // namespace

void LoggerTask::run() {
    QMutexLocker lock(&logMutex);
    logStream() << line_;
    logStream().flush();
}

void writeLogLine(QString line) {
    // Most lines carry no launch query; the cheap search keeps the patterns off their path.
    if (line.contains(QLatin1String("&rikey"))) {
        line.replace(keyPattern, QStringLiteral("&rikey=REDACTED"));
        line.replace(keyIdPattern, QStringLiteral("&rikeyid=REDACTED"));
    }

    const quint64 length = quint64(line.size());
    // The atomic add gives each caller its own starting count, so one line alone crosses the cap
    // and becomes the notice. With a cap of 100 and 90 counted, a 15-character line reaches 105
    // and is replaced; the next sees 105 and is dropped. Dropped lines are not counted back out.
    const quint64 previous = loggedCharacters.fetch_add(length);
    if (previous >= LOG_SIZE_CAP) {
        return;
    }
    if (previous + length >= LOG_SIZE_CAP) {
        line = QStringLiteral("Log size limit reached!");
    }

    // A queued line returns to the caller before it is written. A line written directly after
    // async logging ends can overtake queued ones unless waitForQueuedLogLines runs first.
    if (asyncLoggingDepth.load() > 0) {
        loggerPool().start(new LoggerTask(line), 0);
    } else {
        LoggerTask task(line);
        // This task lives on the stack, so nothing may delete it; the pool deletes the queued
        // ones.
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
    // Quiet logging still lets critical and fatal messages through.
    if (quietLogging.load() && (type == QtDebugMsg || type == QtWarningMsg || type == QtInfoMsg)) {
        return;
    }
    // The three-argument arg substitutes in one pass, so a %1 inside the message stays as it is.
    writeLogLine(QStringLiteral("%1 - Qt %2: %3\n").arg(logTimeField(), typeName, message));
}

quint64 loggedCharacterCount() {
    return loggedCharacters.load();
}

void resetLoggedCharacterCount() {
    loggedCharacters.store(0);
}

// A depth rather than a flag, so nested sections may overlap: lines are queued until the last one
// leaves. Each call needs its leaveAsyncLogging.
void enterAsyncLogging() {
    asyncLoggingDepth.fetch_add(1);
}

void leaveAsyncLogging() {
    asyncLoggingDepth.fetch_sub(1);
}

bool asyncLoggingActive() {
    return asyncLoggingDepth.load() > 0;
}

// Must not be called from a pool task or with logMutex held: the wait would then never end, as the
// queued tasks need both the thread and the mutex.
void waitForQueuedLogLines() {
    loggerPool().waitForDone();
}

// The stream does not own `device`; the caller keeps it alive until another one replaces it.
void redirectLogStream(QIODevice* device) {
    QMutexLocker lock(&logMutex);
    logStream().setDevice(device);
}

QString redirectLogToFile(const QString& logDirectory, bool standardErrorUsable, qint64 startSeconds) {
    if (standardErrorUsable) {
        return QString();
    }
    const QString path = QDir(logDirectory).filePath(QStringLiteral("Tidewatch-%1.log").arg(startSeconds));
    // Appending: a second start in the same second must not wipe the live log of the first.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        return QString();
    }
    auto file = std::make_unique<QFile>();
    // The mode given to open applies only to a new file, so fchmod also restricts an existing one
    // to its owner. AutoCloseHandle hands the descriptor to the QFile once its open succeeds;
    // before that it has to be closed by hand.
    if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0 ||
        !file->open(descriptor, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return QString();
    }
    const QByteArray notice = "Redirecting log output to " + QFile::encodeName(path) + '\n';
    fwrite(notice.constData(), 1, size_t(notice.size()), stderr);
    fflush(stderr);

    QMutexLocker lock(&logMutex);
    // The stream moves to the new file first, because the assignment below destroys the previous
    // one.
    logStream().setDevice(file.get());
    logFile() = std::move(file);
    return path;
}

// The device keeps ownership of the descriptor, so callers must not close it. A device that is no
// file, such as a memory buffer, gives -1.
int logStreamDescriptor() {
    QMutexLocker lock(&logMutex);
    const auto* file = qobject_cast<const QFileDevice*>(logStream().device());
    return file ? file->handle() : -1;
}

void removeOldLogFiles(const QString& logDirectory) {
    QDir directory(logDirectory);
    const QFileInfoList logs =
        directory.entryInfoList({QStringLiteral("Tidewatch-*.log")}, QDir::Files, QDir::Time);
    // QDir::Time lists the newest first, so the files past the kept count are the oldest. If 5
    // were kept, 7 files would lose entries 5 and 6.
    for (qsizetype i = LOG_FILES_KEPT; i < logs.size(); ++i) {
        qInfo() << "Removing old log file:" << logs[i].fileName();
        QFile::remove(logs[i].filePath());
    }
}

void startLogClock() {
    logClockStart.store(monotonicMilliseconds());
}

void setLogClockSource(LogClockSource source) {
    logClockSource.store(source);
}

QString logTimeField() {
    char text[32];
    const std::size_t length = formatLogTime(logClockMilliseconds(), text, sizeof text);
    return QString::fromLatin1(text, qsizetype(length));
}

// An installed source replaces the built-in clock entirely, and startLogClock then has no effect
// on the result.
qint64 logClockMilliseconds() {
    const LogClockSource source = logClockSource.load();
    return source ? source() : monotonicMilliseconds() - logClockStart.load();
}

// Milliseconds are cut off and hours do not wrap: 3661999 gives 01:01:01 and 360000000 gives
// 100:00:00. Zero and negative times give 00:00:00. Without room for the text and its terminator,
// 9 bytes for the usual 8 characters, nothing is written and 0 is returned.
std::size_t formatLogTime(qint64 milliseconds, char* out, std::size_t size) {
    const quint64 seconds = milliseconds > 0 ? quint64(milliseconds) / 1000 : 0;
    char text[32];
    std::size_t length = writeDigits(seconds / 3600, 2, text);
    text[length++] = ':';
    length += writeDigits(seconds / 60 % 60, 2, text + length);
    text[length++] = ':';
    length += writeDigits(seconds % 60, 2, text + length);
    if (length + 1 > size) {
        return 0;
    }
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = text[i];
    }
    out[length] = '\0';
    return length;
}

void setQuietLogging(bool quiet) {
    quietLogging.store(quiet);
}

bool quietLoggingEnabled() {
    return quietLogging.load();
}
