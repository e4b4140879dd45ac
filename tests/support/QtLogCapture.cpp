/*
 * Collects log bytes from any thread in one buffer under captureMutex. Each reader goes through
 * text(), which copies the buffer out under the lock, so searching and splitting run unlocked on a
 * snapshot.
 */
#include "QtLogCapture.h"

#include <QMutex>

namespace twtest {

namespace {
QMutex captureMutex;
QByteArray captured;
} // namespace

QtLogCapture::QtLogCapture() {
    // A QIODevice refuses writes until it is open; Unbuffered hands each write straight to
    // writeData().
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

QtLogCapture& QtLogCapture::instance() {
    static QtLogCapture capture;
    return capture;
}

qint64 QtLogCapture::writeData(const char* data, qint64 length) {
    QMutexLocker lock(&captureMutex);
    captured.append(data, length);
    return length;
}

QString QtLogCapture::text() {
    QMutexLocker lock(&captureMutex);
    // Decoding the whole buffer keeps a UTF-8 character intact when two writes split it.
    return QString::fromUtf8(captured);
}

QStringList QtLogCapture::lines() {
    return text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool QtLogCapture::contains(const QString& fragment) {
    return text().contains(fragment);
}

int QtLogCapture::count(const QString& fragment) {
    // Overlapping matches count separately: "aa" occurs twice in "aaa".
    return int(text().count(fragment));
}

void QtLogCapture::clear() {
    QMutexLocker lock(&captureMutex);
    captured.clear();
}

} // namespace twtest
