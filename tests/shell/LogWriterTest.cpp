// The log writer: redaction of the launch keys, the size cap and the queued mode. The test main points
// the log stream at QtLogCapture.
#include "LogWriter.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QDebug>

using twtest::QtLogCapture;

TEST(LogWriterTest, LaunchKeysAreRedactedAndNamesKept) {
    QtLogCapture::clear();
    qInfo() << "Executing request:"
            << "https://127.0.0.1:47984/launch?uniqueid=1&appid=7&rikey=00112233445566778899aabbccddeeff"
               "&rikeyid=-559038737&localAudioPlayMode=0";
    const QString text = QtLogCapture::text();
    EXPECT_TRUE(text.contains(QStringLiteral("&rikey=REDACTED&rikeyid=REDACTED&localAudioPlayMode=0")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("00112233"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("559038737"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" - Qt Info: Executing request:")));
}

TEST(LogWriterTest, QueuedLinesAreWrittenInOrder) {
    QtLogCapture::clear();
    enterAsyncLogging();
    for (int i = 0; i < 200; ++i) {
        writeLogLine(QStringLiteral("queued %1\n").arg(i));
    }
    leaveAsyncLogging();
    waitForQueuedLogLines();
    const QStringList lines = QtLogCapture::lines();
    ASSERT_EQ(lines.size(), 200);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(lines[i], QStringLiteral("queued %1").arg(i));
    }
}

// Last in this file: once the cap is reached the process logs nothing more.
TEST(LogWriterTest, LineThatReachesTheCapIsReplacedOnceAndLaterLinesDropped) {
    const quint64 before = loggedCharacterCount();
    ASSERT_LT(before + 10, LOG_SIZE_CAP);
    QtLogCapture::clear();
    const QString filler(qsizetype(LOG_SIZE_CAP - before - 10), QLatin1Char('a'));
    writeLogLine(filler);
    EXPECT_EQ(QtLogCapture::text().size(), filler.size());

    QtLogCapture::clear();
    writeLogLine(QStringLiteral("exactly10\n")); // brings the total to exactly the cap
    writeLogLine(QStringLiteral("after the cap\n"));
    qWarning() << "a warning after the cap";
    EXPECT_EQ(QtLogCapture::text(), QStringLiteral("Log size limit reached!"));
}
