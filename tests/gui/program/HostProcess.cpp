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
    seen += QString::fromUtf8(process.readAll());
    return seen;
}

bool HostProcess::waitForLog(const QString& fragment, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!log().contains(fragment)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
            return log().contains(fragment);
        }
        process.waitForReadyRead(200);
    }
    return true;
}

int HostProcess::countInLog(const QString& fragment) {
    return int(log().count(fragment));
}

} // namespace twtest
