#pragma once

// Where the application keeps its logs, caches, box art and QML disk cache, and the lookup of its
// read-only data files. initialize() sets the directories once, before any other call.
#include <QByteArray>
#include <QFileInfo>
#include <QString>

class AppPaths {
  public:
    AppPaths() = delete;

    // Portable: everything below the working directory. Otherwise logs in $XDG_STATE_HOME/Tidewatch
    // (made 0700) and the caches below the application's writable cache location.
    static void initialize(bool portable);

    static QString getLogDir();
    static QString getBoxArtCacheDir();
    static QString getQmlCacheDir();

    // The first existing copy of a data file: the cache directory, the working directory, the
    // application data locations, the program's directory; else the built-in ":/data/" resource.
    static QString getDataFilePath(const QString& fileName);

    // The whole data file, or empty bytes when it cannot be opened.
    static QByteArray readDataFile(const QString& fileName);

    // Writes the file into the cache directory (made when missing), replacing its contents; a file that
    // cannot be opened is not written and nothing is reported.
    static void writeCacheFile(const QString& fileName, const QByteArray& data);

    static void deleteCacheFile(const QString& fileName);

    static QFileInfo getCacheFileInfo(const QString& fileName);

  private:
    static QString s_LogDir;
    static QString s_CacheDir;
    static QString s_BoxArtCacheDir;
    static QString s_QmlCacheDir;
};
