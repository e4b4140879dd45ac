// The crash reports of a real crashing process: tw_crash_child sets up logging as start-up does and
// crashes; the test reads how it ended, its log and its report.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

namespace {

// How one child run ended. When status is CrashExit, code holds the number of the signal that
// ended the process, which the tests compare with SIGSEGV or SIGABRT; after a normal exit it is
// main's return value, such as 4 when the mode did not crash.
struct ChildRun {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
    QString standardError;
};

// Runs the child; the sanitizers, where built in, leave the crash signals to the product's handler.
ChildRun runChild(const QString& mode, const QString& logDirectory, const QString& stream) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The options are appended to those already in the environment, because the sanitizer lets a
    // later setting override an earlier one. "detect_leaks=0" becomes
    // "detect_leaks=0:handle_segv=0:..."; with nothing set there is no leading colon.
    const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asanOptions + (asanOptions.isEmpty() ? "" : ":") +
                           QStringLiteral("handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:"
                                          "handle_abort=0"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(TW_CRASH_CHILD), {mode, logDirectory, stream});
    // EXPECT rather than ASSERT, since an ASSERT cannot return from a function with a result.
    // After a time-out the caller still gets a ChildRun, and its own checks go on from there.
    EXPECT_TRUE(child.waitForFinished(120000)) << mode.toStdString();
    return {child.exitStatus(), child.exitCode(), QString::fromUtf8(child.readAllStandardError())};
}

QStringList filesMatching(const QString& directory, const QString& pattern) {
    QStringList paths;
    for (const QFileInfo& info : QDir(directory).entryInfoList({pattern}, QDir::Files)) {
        paths << info.filePath();
    }
    return paths;
}

// A file that cannot be opened reads as empty text, so the caller's content checks report the
// failure.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Dropping empty parts means the newline at the end of the log adds no element, so last() is the
// last line written.
QStringList logLines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

struct CrashCase {
    const char* mode;
    int signal;
};

class CrashReportTable : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReportTable, OneReportBesideTheLogAndTheProcessEndsByItsSignal) {
    QTemporaryDir logDirectory;
    ASSERT_TRUE(logDirectory.isValid());
    const ChildRun run =
        runChild(QString::fromLatin1(GetParam().mode), logDirectory.path(), QStringLiteral("file"));
    EXPECT_EQ(run.status, QProcess::CrashExit) << run.standardError.toStdString();
    EXPECT_EQ(run.code, GetParam().signal);
    EXPECT_TRUE(run.standardError.startsWith(QStringLiteral("Redirecting log output to ")));

    const QStringList reports = filesMatching(logDirectory.path(), QStringLiteral("Tidewatch-*.dmp"));
    ASSERT_EQ(reports.size(), 1);
    struct stat report {};
    ASSERT_EQ(stat(QFile::encodeName(reports[0]).constData(), &report), 0);
    // The mask leaves the permission bits alone: the report must be readable and writable by its
    // owner and closed to everyone else.
    EXPECT_EQ(report.st_mode & 0777, 0600u);

    const QString text = readText(reports[0]);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tidewatch 2.3.7 crash report\n")))
        << text.left(300).toStdString();
    // The name is chosen between two signals, so a case with a third signal needs this expression
    // extended as well as a new row.
    EXPECT_TRUE(text.contains(QStringLiteral("\nSignal: %1 (%2)\n")
                                  .arg(GetParam().signal)
                                  .arg(GetParam().signal == SIGSEGV ? "SIGSEGV" : "SIGABRT")));
    // The newline in front makes each heading match only at the start of a line. A missing heading
    // gives -1, which the two ASSERT_GT checks reject before the text is sliced.
    const qsizetype backtrace = text.indexOf(QStringLiteral("\nBacktrace:\n"));
    const qsizetype maps = text.indexOf(QStringLiteral("\nMemory map:\n"));
    ASSERT_GT(backtrace, 0);
    ASSERT_GT(maps, backtrace);
    // The search is confined to the text between the headings, because the memory map names the
    // executable too and would satisfy it without any backtrace.
    EXPECT_TRUE(text.mid(backtrace, maps - backtrace).contains(QStringLiteral("tw_crash_child")));
    EXPECT_TRUE(text.mid(maps).contains(QStringLiteral("[stack]")));

    const QStringList logs = filesMatching(logDirectory.path(), QStringLiteral("Tidewatch-*.log"));
    ASSERT_EQ(logs.size(), 1);
    const QStringList lines = logLines(readText(logs[0]));
    ASSERT_FALSE(lines.isEmpty());
    const QString critical =
        QStringLiteral(" - Qt Critical: Unhandled exception! Minidump written to: \"%1\"").arg(reports[0]);
    // The crash line must come last, after everything logged before the fault, and it must quote
    // the path of the report found on disk.
    EXPECT_TRUE(lines.last().endsWith(critical)) << lines.last().toStdString();
    // With "two-threads" both threads may fault, yet one crash line and one report are expected.
    EXPECT_EQ(lines.filter(QStringLiteral("Unhandled exception!")).size(), 1);
    // mid(8) skips the "hh:mm:ss" time stamp.
    EXPECT_EQ(lines.first().mid(8), QStringLiteral(" - Qt Info: crash child ready"));

    if (QLatin1String(GetParam().mode) == QLatin1String("async")) {
        const QStringList queued = lines.filter(QStringLiteral(" - Qt Info: queued line "));
        ASSERT_EQ(queued.size(), 100);
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(queued[i].endsWith(QStringLiteral("queued line %1").arg(i)));
        }
        // 1 ready line + 100 queued lines + 1 crash line = 102, so nothing is lost or written
        // twice when the fault interrupts the logger thread.
        EXPECT_EQ(lines.size(), 102);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashReportTable,
                         ::testing::Values(CrashCase{"null", SIGSEGV}, CrashCase{"abort", SIGABRT},
                                           CrashCase{"two-threads", SIGSEGV}, CrashCase{"async", SIGSEGV}),
                         [](const auto& info) {
                             // GoogleTest does not accept a dash in a parameter name, so
                             // "two-threads" becomes "twothreads".
                             QString name = QString::fromLatin1(info.param.mode);
                             return name.remove(QLatin1Char('-')).toStdString();
                         });

// A file in the place of the log directory: no log file (the log stays on standard error, unannounced),
// no report, the failure logged with the path and the error, and still the end by the signal.
TEST(CrashReportTest, BlockedLogDirectoryLogsTheOpenFailure) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString blocked = root.filePath(QStringLiteral("logs"));
    // An empty regular file takes the directory's name, so opening a path below it fails with
    // ENOTDIR, the error number expected in the log.
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const ChildRun run = runChild(QStringLiteral("null"), blocked, QStringLiteral("file"));
    EXPECT_EQ(run.status, QProcess::CrashExit);
    EXPECT_EQ(run.code, SIGSEGV);
    const QStringList lines = logLines(run.standardError);
    ASSERT_GE(lines.size(), 2) << run.standardError.toStdString();
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" - Qt Info: crash child ready")));
    // The path is escaped because characters such as dots have a meaning in a pattern. The digits
    // after "Tidewatch-" vary from run to run and are matched by shape.
    const QRegularExpression failure(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d - Qt Critical: Unhandled exception! Failed to open dump file: "
                       "\"%1/Tidewatch-\\d+\\.dmp\" "
                       "with error %2$")
            .arg(QRegularExpression::escape(blocked))
            .arg(ENOTDIR));
    EXPECT_TRUE(failure.match(lines.last()).hasMatch()) << lines.last().toStdString();
    // The blocker is still the sole file in the root, so neither a log nor a report was written
    // beside it instead.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList{QStringLiteral("logs")});
}

} // namespace
