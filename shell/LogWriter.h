#pragma once
// The process's log sink: one writer that masks the host launch keys, enforces the size cap and writes
// each line to the log stream, directly or, while a stream's event loop runs, on a one-thread pool.

#include <QIODevice>
#include <QRunnable>
#include <QString>
#include <QtMessageHandler>

#include <cstddef>

// The total number of UTF-16 code units the log takes; the line that reaches it is replaced by
// "Log size limit reached!" and every later line is dropped.
inline constexpr quint64 LOG_SIZE_CAP = 10485760;

// The old log files that removeOldLogFiles keeps, the current one included.
inline constexpr int LOG_FILES_KEPT = 10;

// One finished line, written under the log mutex when run.
class LoggerTask : public QRunnable {
  public:
    explicit LoggerTask(const QString& line) : line_(line) { setAutoDelete(true); }
    void run() override;

  private:
    QString line_;
};

// Masks "&rikey=" and "&rikeyid=" values, counts the line against the cap and writes it (queued while
// asynchronous logging is in force). Safe on any thread.
void writeLogLine(QString line);

// Qt message handler: "%1 - Qt %2: %3\n" with the time field, the type name and the message. Quiet
// logging drops debug, info and warning messages.
void qtLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The UTF-16 code units offered to the writer so far (after redaction, dropped lines included).
quint64 loggedCharacterCount();

// Starts the size count from zero again, for programs that measure the writer over more than the cap.
void resetLoggedCharacterCount();

// Nesting counter of stream event loops: while above 0, lines are queued to the logger thread.
void enterAsyncLogging();
void leaveAsyncLogging();
bool asyncLoggingActive();

// Waits without limit until every queued line is written (shutdown, after the handlers are removed).
void waitForQueuedLogLines();

// Points the log stream at `device` (standard error until called). The device must outlive logging.
void redirectLogStream(QIODevice* device);

// When standard error is not usable: opens "Tidewatch-<startSeconds>.log" in `logDirectory` for
// appending (created with mode 0600, an existing file set to 0600), says "Redirecting log output to
// <path>" on standard error and points the log stream at the file. Returns the file's path, or an empty
// text when standard error is usable or the file does not open (the stream then stays where it was and
// nothing is said).
QString redirectLogToFile(const QString& logDirectory, bool standardErrorUsable, qint64 startSeconds);

// The descriptor the log stream writes to (the log file or standard error), or -1 for another device.
int logStreamDescriptor();

// Deletes every "Tidewatch-*.log" file of `logDirectory` after the LOG_FILES_KEPT newest by
// modification time, each announced at information level as "Removing old log file:" and its name.
void removeOldLogFiles(const QString& logDirectory);

// Restarts the clock of the time field; start-up calls it once. The logger pool runs one thread from
// its creation on.
void startLogClock();

// A replacement of the clock of the time field (milliseconds since start-up); null restores the clock.
using LogClockSource = qint64 (*)();
void setLogClockSource(LogClockSource source);

// The time field of a line written now ("HH:mm:ss", see formatLogTime).
QString logTimeField();

// The milliseconds of the time field now. Async-signal-safe with the default clock.
qint64 logClockMilliseconds();

// Writes the time field of `milliseconds` into `out` as "HH:mm:ss", the hours counting on past 23
// ("25:00:00"), zero-terminated; returns its length, or 0 when `size` is too small. Async-signal-safe.
std::size_t formatLogTime(qint64 milliseconds, char* out, std::size_t size);

// Quiet logging (the list mode): the handlers drop Qt debug, info and warning lines, SDL lines below
// the error priority and FFmpeg lines above the warning level. Start-up only ever sets it.
void setQuietLogging(bool quiet = true);
bool quietLoggingEnabled();
