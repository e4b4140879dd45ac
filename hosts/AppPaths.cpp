/*
 * Fixes the application's directories at start-up and resolves file names against them.
 * initialize() fills the static strings that the other methods read without a lock, so it has to
 * finish before other threads use them. Reading a data file searches several places, the cache
 * directory first, while writing, deleting and querying touch the cache directory alone. A file
 * written to the cache therefore hides copies of the same name elsewhere until it is deleted.
 */
#include "AppPaths.h"

#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtDebug>

QString AppPaths::s_LogDir;
QString AppPaths::s_CacheDir;
QString AppPaths::s_BoxArtCacheDir;
QString AppPaths::s_QmlCacheDir;

namespace {

// The system temporary folder is shared on Linux, so normal-mode logs go to the user's own state
// folder, made private when it is created.
QString privateLogDir() {
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty()) {
        stateHome = QDir::homePath() + "/.local/state";
    }
    const QString logDir = stateHome + "/Tidewatch";
    if (!QDir(logDir).exists()) {
        // mkdir() makes a single level, so the parent comes first. The owner-only mode applies on
        // creation; a folder that already exists keeps its permissions.
        QDir().mkpath(stateHome);
        QDir().mkdir(logDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return logDir;
}

} // namespace

void AppPaths::initialize(bool portable) {
    if (portable) {
        // Taken once, so a later change of working directory does not move these, though
        // getDataFilePath() looks in the directory current at its own call.
        const QString workingDir = QDir::currentPath();
        s_LogDir = workingDir;
        s_CacheDir = workingDir + "/cache";
        s_BoxArtCacheDir = workingDir + "/boxart";
        s_QmlCacheDir = workingDir + "/qmlcache";
    } else {
        s_LogDir = privateLogDir();
        s_CacheDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        s_BoxArtCacheDir = s_CacheDir + "/boxart";
        s_QmlCacheDir = s_CacheDir + "/qmlcache";
    }
}

QString AppPaths::getLogDir() {
    return s_LogDir;
}

QString AppPaths::getBoxArtCacheDir() {
    return s_BoxArtCacheDir;
}

QString AppPaths::getQmlCacheDir() {
    return s_QmlCacheDir;
}

QString AppPaths::getDataFilePath(const QString& fileName) {
    QString candidate = QDir(s_CacheDir).absoluteFilePath(fileName);
    if (!QFile::exists(candidate)) {
        candidate = QDir::current().absoluteFilePath(fileName);
    }
    if (!QFile::exists(candidate)) {
        candidate = QStandardPaths::locate(QStandardPaths::AppDataLocation, fileName);
    }
    if (candidate.isEmpty() || !QFile::exists(candidate)) {
        candidate = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(fileName);
    }
    if (!QFile::exists(candidate)) {
        // Not checked for existence, so a name found nowhere still yields a path, and
        // readDataFile() learns of it when the open fails.
        candidate = ":/data/" + fileName;
    }
    qInfo() << "Found" << fileName << "at" << candidate;
    return candidate;
}

QByteArray AppPaths::readDataFile(const QString& fileName) {
    QFile file(getDataFilePath(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

void AppPaths::writeCacheFile(const QString& fileName, const QByteArray& data) {
    QDir cacheDir(s_CacheDir);
    if (!cacheDir.exists()) {
        cacheDir.mkpath(".");
    }
    // Replaced whole, so that a write cut short never leaves a truncated file that later counts as
    // cached.
    writeWholeFile(cacheDir.absoluteFilePath(fileName), data);
}

void AppPaths::deleteCacheFile(const QString& fileName) {
    QFile::remove(QDir(s_CacheDir).absoluteFilePath(fileName));
}

QFileInfo AppPaths::getCacheFileInfo(const QString& fileName) {
    return QFileInfo(QDir(s_CacheDir), fileName);
}
