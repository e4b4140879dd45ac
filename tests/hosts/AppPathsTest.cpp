// The application's directories in both modes and the data-file lookup order.
#include "AppPaths.h"
#include "FileSizeLimit.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>

using twtest::QtLogCapture;

namespace {

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Runs each test in a fresh working directory and restores the normal-mode directories afterwards.
class AppPathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(workingDir.isValid());
        previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(workingDir.path()));
        QtLogCapture::clear();
    }
    void TearDown() override {
        QDir::setCurrent(previousDir);
        AppPaths::initialize(false);
    }

    QTemporaryDir workingDir;
    QString previousDir;
};

TEST_F(AppPathsTest, DirectoriesOfBothModes) {
    AppPaths::initialize(true);
    const QString working = QDir::currentPath();
    EXPECT_EQ(AppPaths::getLogDir(), working);
    EXPECT_EQ(AppPaths::getBoxArtCacheDir(), working + "/boxart");
    EXPECT_EQ(AppPaths::getQmlCacheDir(), working + "/qmlcache");
    AppPaths::writeCacheFile("probe.bin", "x");
    EXPECT_TRUE(QFile::exists(working + "/cache/probe.bin"));

    AppPaths::initialize(false);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString logDir = qEnvironmentVariable("XDG_STATE_HOME") + "/Tidewatch";
    EXPECT_EQ(AppPaths::getLogDir(), logDir);
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(logDir.toStdString()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(AppPaths::getBoxArtCacheDir(), cache + "/boxart");
    EXPECT_EQ(AppPaths::getQmlCacheDir(), cache + "/qmlcache");
    EXPECT_EQ(AppPaths::getCacheFileInfo("probe.bin").absoluteFilePath(), cache + "/probe.bin");
}

TEST_F(AppPathsTest, CacheCopyOverridesWorkingDirectoryCopyAndResourceIsTheLastResort) {
    AppPaths::initialize(true);
    EXPECT_EQ(AppPaths::getDataFilePath("mappings.txt"), ":/data/mappings.txt");
    EXPECT_TRUE(AppPaths::readDataFile("mappings.txt").isEmpty());

    writeFile(QDir::current().absoluteFilePath("mappings.txt"), "shipped");
    EXPECT_EQ(AppPaths::readDataFile("mappings.txt"), "shipped");

    AppPaths::writeCacheFile("mappings.txt", "downloaded");
    EXPECT_EQ(AppPaths::getDataFilePath("mappings.txt"),
              QDir::current().absoluteFilePath("cache/mappings.txt"));
    EXPECT_EQ(AppPaths::readDataFile("mappings.txt"), "downloaded");
    EXPECT_TRUE(QtLogCapture::contains("Found \"mappings.txt\" at \"" + QDir::currentPath() +
                                       "/cache/mappings.txt\""))
        << QtLogCapture::text().toStdString();

    AppPaths::deleteCacheFile("mappings.txt");
    EXPECT_FALSE(AppPaths::getCacheFileInfo("mappings.txt").exists());
    EXPECT_EQ(AppPaths::readDataFile("mappings.txt"), "shipped");
}

TEST_F(AppPathsTest, WriteCacheFileTruncatesAndSkipsWhatCannotBeOpened) {
    AppPaths::initialize(true);
    AppPaths::writeCacheFile("a.txt", "a longer first text");
    AppPaths::writeCacheFile("a.txt", "short");
    EXPECT_EQ(AppPaths::getCacheFileInfo("a.txt").size(), 5);

    ASSERT_TRUE(QDir().mkpath("cache/folder"));
    AppPaths::writeCacheFile("folder", "ignored");
    EXPECT_TRUE(AppPaths::getCacheFileInfo("folder").isDir());
    AppPaths::deleteCacheFile("missing.txt");
}

TEST_F(AppPathsTest, WorkingDirectoryCopyOverridesTheProgramsDirectoryCopy) {
    AppPaths::initialize(true);
    const QString name = QStringLiteral("apppaths-test-%1.txt").arg(QCoreApplication::applicationPid());
    const QString programCopy = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
    writeFile(programCopy, "beside the program");
    writeFile(QDir::current().absoluteFilePath(name), "working");
    EXPECT_EQ(AppPaths::readDataFile(name), "working");
    QFile::remove(QDir::current().absoluteFilePath(name));
    EXPECT_EQ(AppPaths::getDataFilePath(name), programCopy);
    EXPECT_EQ(AppPaths::readDataFile(name), "beside the program");
    QFile::remove(programCopy);
}

TEST_F(AppPathsTest, CacheWriteCutShortKeepsTheOldFile) {
    AppPaths::initialize(true);
    AppPaths::writeCacheFile("mappings.txt", "downloaded before");
    {
        twtest::FileSizeLimit limit(4096);
        AppPaths::writeCacheFile("mappings.txt", QByteArray(64 * 1024, 'n'));
    }
    EXPECT_EQ(AppPaths::readDataFile("mappings.txt"), "downloaded before");
    EXPECT_EQ(QDir(QDir::current().absoluteFilePath("cache")).entryList(QDir::Files),
              QStringList({QStringLiteral("mappings.txt")}));
}

} // namespace
