#pragma once
// The process's log sink: one writer that masks the host launch keys, enforces the size cap and writes
// each line to the log stream, directly or, while a stream's event loop runs, on a one-thread pool.

#include <QIODevice>
#include <QRunnable>
#include <QString>
#include <QtMessageHandler>

// The total number of UTF-16 code units the log takes; the line that reaches it is replaced by
// "Log size limit reached!" and every later line is dropped.
inline constexpr quint64 LOG_SIZE_CAP = 10485760;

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

// Qt message handler: "%1 - Qt %2: %3\n" with the time since start-up, the type name and the message.
void qtLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The UTF-16 code units offered to the writer so far (after redaction, dropped lines included).
quint64 loggedCharacterCount();

// Nesting counter of stream event loops: while above 0, lines are queued to the logger thread.
void enterAsyncLogging();
void leaveAsyncLogging();

// Waits until every queued line is written.
void waitForQueuedLogLines();

// Points the log stream at `device` (standard error until called). The device must outlive logging.
void redirectLogStream(QIODevice* device);

// Restarts the clock of the time field; start-up calls it once.
void startLogClock();

// Drops Qt debug, info and warning messages from then on (the list mode).
void setQuietLogging();
