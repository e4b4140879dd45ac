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

// A last line without a line end whose trailing CRs would, once the writer ends it with LF, make the
// file's first CR LF: the saved file keeps its LF ends, and saving again changes nothing.
TEST(IniFileWriter, UnterminatedLastLineWithCarriageReturnsKeepsLfEnds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarnet.ini"));
    ASSERT_TRUE(writeFileBytes(path, "a = 1\nb = 2\r\r"));
    EXPECT_EQ(readIniFile(path).value(QStringLiteral("b")), QStringLiteral("2"));
    ASSERT_TRUE(writeIniPreservingLines(path, SERVER_EDIT));
    const QByteArray once = readFileBytes(path);
    EXPECT_EQ(once, QByteArray("a = 1\nb = 2\nserver = s\n"));
    ASSERT_TRUE(writeIniPreservingLines(path, SERVER_EDIT));
    EXPECT_EQ(readFileBytes(path), once);
}

// When the line before is removed, a line that starts with U+FEFF becomes the first line; it must not
// turn into a byte order mark that the reader then drops from its key.
TEST(IniFileWriter, LineStartingWithFeffStaysAKeyWhenItBecomesFirst) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarnet.ini"));
    ASSERT_TRUE(writeFileBytes(path, "password = x\n\xEF\xBB\xBFmark = 1\n"));
    const QString markKey = QChar(0xFEFF) + QStringLiteral("mark");
    ASSERT_TRUE(readIniFile(path).contains(markKey));
    ASSERT_TRUE(writeIniPreservingLines(path, {{{"password", "password_dpapi"}, QString()}}));
    EXPECT_EQ(readIniFile(path), (IniValues{{markKey, QStringLiteral("1")}}));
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
