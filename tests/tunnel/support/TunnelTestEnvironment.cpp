/*
 * Swaps process-wide state for an object's lifetime and then puts the old value back: HOME in one
 * class, the Qt message handler in the other. Handler and capture object share one list under
 * captureMutex, since Qt may log from other threads. Small file helpers complete it.
 */
#include "TunnelTestEnvironment.h"

#include <QFile>
#include <QMutex>
#include <sys/stat.h>

namespace {

QMutex captureMutex;
QStringList* captured = nullptr;

void captureHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&captureMutex);
    if (captured) {
        captured->append(message);
    }
}

} // namespace

ScopedHome::ScopedHome() : previous_(qgetenv("HOME")) {
    qputenv("HOME", QFile::encodeName(dir_.path()));
}

ScopedHome::~ScopedHome() {
    qputenv("HOME", previous_);
}

QtMessageCapture::QtMessageCapture() {
    {
        QMutexLocker lock(&captureMutex);
        // The list exists before the handler is installed, so the first message is already
        // recorded.
        captured = new QStringList;
    }
    previous_ = qInstallMessageHandler(captureHandler);
}

QtMessageCapture::~QtMessageCapture() {
    qInstallMessageHandler(previous_);
    QMutexLocker lock(&captureMutex);
    delete captured;
    captured = nullptr;
}

QStringList QtMessageCapture::messages() const {
    QMutexLocker lock(&captureMutex);
    return captured ? *captured : QStringList();
}

QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int fileMode(const QString& path) {
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return int(info.st_mode & 0777);
}
