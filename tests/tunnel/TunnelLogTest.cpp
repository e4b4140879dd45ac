// tarnet.log: the bridge line, the candidate beside the executable, and the per-user fallbacks.
#include "TunnelLog.h"
#include "TunnelTestEnvironment.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The build puts a directory named tarnet.log beside this program, so the candidate cannot open.
TEST(TunnelLog, BlockedCandidateSendsBridgeLinesToTheRuntimeFallback) {
    ASSERT_TRUE(QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/tarnet.log")).isDir());
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Pebblecast");
    EXPECT_EQ(tarnetLogPath(), folder + QStringLiteral("/tarnet.log"));

    bridgeLog(QStringLiteral("连接 line one"));
    bridgeLog(QStringLiteral("line two"));
    const QStringList lines = QString::fromUtf8(readFileBytes(tarnetLogPath())).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.last().isEmpty());
    const QRegularExpression form(QStringLiteral("\\A\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\[bridge\\] (.*)\\z"));
    const auto first = form.match(lines[lines.size() - 3]);
    const auto second = form.match(lines[lines.size() - 2]);
    ASSERT_TRUE(first.hasMatch()) << lines[lines.size() - 3].toStdString();
    ASSERT_TRUE(second.hasMatch());
    EXPECT_EQ(first.captured(1), QStringLiteral("连接 line one"));
    EXPECT_EQ(second.captured(1), QStringLiteral("line two"));
    EXPECT_EQ(fileMode(tarnetLogPath()), 0600);
    EXPECT_EQ(fileMode(folder), 0700);
}

TEST(TunnelLog, WritableCandidateIsUsedAndCreatedOwnerOnly) {
    QTemporaryDir dir;
    EXPECT_EQ(resolveTarnetLogPath(dir.path()), dir.filePath(QStringLiteral("tarnet.log")));
    EXPECT_EQ(fileMode(dir.filePath(QStringLiteral("tarnet.log"))), 0600);
}

TEST(TunnelLog, WithoutRuntimeDirectoryTheFallbackIsInTheApplicationData) {
    ScopedHome home;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("tarnet.log"))));
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString path = resolveTarnetLogPath(dir.path());
    qputenv("XDG_RUNTIME_DIR", runtime);

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                           QStringLiteral("/Pebblecast");
    EXPECT_TRUE(folder.startsWith(home.path()));
    EXPECT_EQ(path, folder + QStringLiteral("/tarnet.log"));
    EXPECT_EQ(fileMode(folder), 0700);
}

} // namespace
