// The tarnet.ini writer's file handling: modes and the error texts that name the path.
#include "IniFile.h"
#include "TunnelTestEnvironment.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QList<IniLineEdit> SERVER_EDIT = {{{"server"}, QStringLiteral("server = s")}};

TEST(IniFileWriter, ExistingFileKeepsItsModeNewFileIsOwnerOnly) {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("existing.ini"));
    ASSERT_TRUE(writeFileBytes(existing, "server = old\n"));
    ASSERT_TRUE(QFile::setPermissions(existing, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup));
    ASSERT_TRUE(writeIniPreservingLines(existing, SERVER_EDIT));
    EXPECT_EQ(fileMode(existing), 0640);

    const QString created = dir.filePath(QStringLiteral("created.ini"));
    ASSERT_TRUE(writeIniPreservingLines(created, SERVER_EDIT));
    EXPECT_EQ(fileMode(created), 0600);
    EXPECT_EQ(readFileBytes(created), QByteArray("server = s\n"));
}

TEST(IniFileWriter, FailuresNameThePathAndWriteNothing) {
    QTemporaryDir dir;
    const QString directory = dir.filePath(QStringLiteral("tarnet.ini"));
    ASSERT_TRUE(QDir().mkdir(directory));
    QString error;
    EXPECT_FALSE(writeIniPreservingLines(directory, SERVER_EDIT, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("读不到 %1：").arg(directory))) << error.toStdString();

    const QString unreachable = dir.filePath(QStringLiteral("missing/tarnet.ini"));
    EXPECT_FALSE(writeIniPreservingLines(unreachable, SERVER_EDIT, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法写入 %1：").arg(unreachable))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(unreachable));
}

} // namespace
