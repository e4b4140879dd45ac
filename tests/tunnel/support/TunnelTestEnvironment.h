#pragma once
// Isolation for the tunnel tests. The test main enables QStandardPaths' test mode, gives the process a
// temporary HOME and XDG_RUNTIME_DIR of its own and creates the QCoreApplication. ScopedHome gives one
// test (or one "other user") a fresh HOME; QtMessageCapture records the Qt log lines of a test.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtMessageHandler>

class ScopedHome {
  public:
    ScopedHome();
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

class QtMessageCapture {
  public:
    QtMessageCapture();
    ~QtMessageCapture();
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    QStringList messages() const;

  private:
    QtMessageHandler previous_;
};

// The whole content of a file, or a null array when it cannot be read.
QByteArray readFileBytes(const QString& path);
// Writes `bytes` to `path`, replacing it; false when that fails.
bool writeFileBytes(const QString& path, const QByteArray& bytes);
// The permission bits of `path` (st_mode & 0777), or -1.
int fileMode(const QString& path);
