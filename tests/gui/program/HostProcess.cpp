#include "HostProcess.h"

#include <QDeadlineTimer>

namespace twtest {

HostProcess::HostProcess(const QString& address, const QStringList& options,
                         const QProcessEnvironment& environment)
    : hostAddress(address) {
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TW_TESTHOST_DEMO),
                  QStringList{QStringLiteral("--api"), QStringLiteral("--address"), address} + options);
    process.waitForStarted();
}

HostProcess::~HostProcess() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

QString HostProcess::log() {
    // QProcess reads its pipe only while it waits or its thread serves events.
    while (process.waitForReadyRead(0)) {
    }
    seen += QString::fromUtf8(process.readAll());
    return seen;
}

bool HostProcess::waitForLog(const QString& fragment, int timeoutMs) {
    return waitForCount(fragment, 1, timeoutMs);
}

bool HostProcess::waitForCount(const QString& fragment, int count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (countInLog(fragment) < count) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
            return countInLog(fragment) >= count;
        }
        process.waitForReadyRead(200);
    }
    return true;
}

int HostProcess::countInLog(const QString& fragment) {
    return int(log().count(fragment));
}

} // namespace twtest
