// The log file of a start without a usable standard error, and the removal of old logs.
#include "LogWriter.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

using twtest::QtLogCapture;

namespace {

// A file that can't be opened reads as an empty array, the same as an empty file, so the
// comparison in the calling test is what fails.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mask leaves the nine permission bits: a regular file's 0100600 comes back as 0600. A failed
// stat gives 0, which matches none of the modes the tests expect.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Each test puts the log stream back on the test main's capture.
class LogFileTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test works on a directory
    // that wasn't created.
    void SetUp() override { ASSERT_TRUE(directory.isValid()); }
    // Runs even when an assertion has ended the test early, and before the fixture's members are
    // destroyed, so the stream has left the log file by the time the temporary directory is
    // removed.
    void TearDown() override { redirectLogStream(&QtLogCapture::instance()); }

    QString logPath(qint64 seconds) const {
        return directory.filePath(QStringLiteral("Tidewatch-%1.log").arg(seconds));
    }

    QTemporaryDir directory;
};

TEST_F(LogFileTest, RedirectCreatesAPrivateFileAndSaysSo) {
    // The capture covers the redirect alone and is read back before the first ASSERT, which could
    // otherwise leave the test with the capture still running.
    testing::internal::CaptureStderr();
    const QString path = redirectLogToFile(directory.path(), false, 1700000000);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(path, logPath(1700000000));
    EXPECT_EQ(said, "Redirecting log output to " + path.toStdString() + "\n");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_GE(logStreamDescriptor(), 0);
    // The file is read while the stream is still open on it, so the line has to be in the file by
    // the time writeLogLine returns.
    writeLogLine(QStringLiteral("into the file\n"));
    EXPECT_EQ(readAll(path), QByteArray("into the file\n"));
}

// A second start in the same second keeps the first one's live log.
TEST_F(LogFileTest, RedirectAppendsToTheFileOfTheSameSecond) {
    const QString existing = logPath(1700000001);
    {
        // The inner block closes the file, which flushes the first line to disk before the
        // redirect opens the same path.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the first process's line\n");
        // These flags make the mode 0604. The later check for 0600 therefore shows that the
        // redirect also tightens a file that already exists.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    testing::internal::CaptureStderr();
    const QString path = redirectLogToFile(directory.path(), false, 1700000001);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(path, existing);
    EXPECT_EQ(modeOf(path), 0600u);
    writeLogLine(QStringLiteral("the second process's line\n"));
    EXPECT_EQ(readAll(path), QByteArray("the first process's line\nthe second process's line\n"));
}

TEST_F(LogFileTest, UsableStandardErrorOrBlockedDirectoryKeepsTheStreamSilently) {
    // A plain file stands where the log directory should be, so no log can be created beneath that
    // path, whatever rights the test runs with.
    const QString blocked = directory.filePath(QStringLiteral("blocked"));
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    testing::internal::CaptureStderr();
    EXPECT_EQ(redirectLogToFile(blocked, false, 1700000002), QString());
    // This directory is writable, so the empty result can come only from the true flag. The
    // listing below confirms that neither call left a log behind.
    EXPECT_EQ(redirectLogToFile(directory.path(), true, 1700000002), QString());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files), QStringList{QStringLiteral("blocked")});

    QtLogCapture::clear();
    writeLogLine(QStringLiteral("still captured\n"));
    EXPECT_EQ(QtLogCapture::text(), QStringLiteral("still captured\n"));
}

TEST_F(LogFileTest, RemovalKeepsTheTenNewestLogsAndOtherFiles) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < 12; ++i) {
        const QString path = logPath(1600000000 + i);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Log 0 gets now - 340 and log 11 gets now - 1000, one minute apart from each to the next,
        // so the highest numbers are the oldest files.
        file.close();
        // The names' order is the reverse of the age order, so that only the times decide.
        const utimbuf times{time_t(now - 1000 + 60 * (11 - i)), time_t(now - 1000 + 60 * (11 - i))};
        ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
    }
    const QString unrelated = directory.filePath(QStringLiteral("Tidewatch-notes.txt"));
    QFile other(unrelated);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // One second after the epoch is older than each of the logs, so this file would be the first
    // to go if its name didn't exclude it.
    const utimbuf ancient{1, 1};
    ASSERT_EQ(utime(QFile::encodeName(unrelated).constData(), &ancient), 0);

    QtLogCapture::clear();
    removeOldLogFiles(directory.path());

    // Logs 10 and 11 have the oldest times, now - 940 and now - 1000. A removal that went by name
    // would have taken 0 and 1.
    EXPECT_FALSE(QFile::exists(logPath(1600000010)));
    EXPECT_FALSE(QFile::exists(logPath(1600000011)));
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(QFile::exists(logPath(1600000000 + i))) << i;
    }
    EXPECT_TRUE(QFile::exists(unrelated));
    // One line is expected for each removed file, the newer of the two first. Matching the end of
    // the line leaves the time field out of the comparison.
    const QStringList lines = QtLogCapture::lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral(" - Qt Info: Removing old log file: \"Tidewatch-1600000010.log\"")))
        << lines[0].toStdString();
    EXPECT_TRUE(
        lines[1].endsWith(QStringLiteral(" - Qt Info: Removing old log file: \"Tidewatch-1600000011.log\"")))
        << lines[1].toStdString();
}

} // namespace
