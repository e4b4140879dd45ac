#include "TunnelLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTime>

namespace {

const QString LOG_NAME = QStringLiteral("tarnet.log");

// Opens `path` for appending, creating it owner-only when it is missing.
bool openForAppend(QFile& file) {
    return file.open(QIODevice::Append | QIODevice::Text, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString fallbackDirectory() {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    }
    const QString folder = base + QStringLiteral("/Pebblecast");
    QDir().mkpath(base);
    if (!QFileInfo::exists(folder)) {
        QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return folder;
}

} // namespace

QString resolveTarnetLogPath(const QString& candidateDirectory) {
    const QString candidate = candidateDirectory + QLatin1Char('/') + LOG_NAME;
    QFile file(candidate);
    if (openForAppend(file)) {
        return candidate;
    }
    return fallbackDirectory() + QLatin1Char('/') + LOG_NAME;
}

QString tarnetLogPath() {
    static const QString path = resolveTarnetLogPath(QCoreApplication::applicationDirPath());
    return path;
}

namespace {

void appendTimedLine(const QString& text) {
    QFile file(tarnetLogPath());
    if (!openForAppend(file)) {
        return;
    }
    const QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char(' ') +
                         text + QLatin1Char('\n');
    file.write(line.toUtf8());
}

} // namespace

void bridgeLog(const QString& text) {
    appendTimedLine(QStringLiteral("[bridge] ") + text);
}

void coreLogLine(const QString& text) {
    appendTimedLine(text);
}
