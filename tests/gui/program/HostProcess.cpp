/*
 * Runs the test host as a child process and lets a test wait on what it prints. The waits go
 * through countInLog to log(), which drains the child's pipe into one growing text, so a fragment
 * printed before a wait began still counts. approvePin leaves the log alone and drives the host's
 * web interface with curl.
 */
#include "HostProcess.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace twtest {

HostProcess::HostProcess(const QString& address, const QStringList& options,
                         const QProcessEnvironment& environment)
    : hostAddress(address) {
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TW_TESTHOST_DEMO),
                  QStringList{QStringLiteral("--api"), QStringLiteral("--address"), address} + options);
    // A failed start shows up later: the process stays NotRunning, so the first wait gives up at
    // once instead of using its timeout.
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

// Counts from the start of the host, so with 2 occurrences already logged, waiting for the next
// one takes a `count` of 3.
bool HostProcess::waitForCount(const QString& fragment, int count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (countInLog(fragment) < count) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
            // Counts once more, since output may have arrived between the loop's check and the
            // host's end.
            return countInLog(fragment) >= count;
        }
        // Short slices let the deadline and the host's state be checked again even while the host
        // prints nothing.
        process.waitForReadyRead(200);
    }
    return true;
}

int HostProcess::countInLog(const QString& fragment) {
    return int(log().count(fragment));
}

namespace {

// Runs curl to its end; true when it ended with 0. Its output goes to `output`.
bool curl(const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.start(QStringLiteral("curl"), arguments);
    const bool finished = process.waitForStarted() && process.waitForFinished(60000);
    if (output) {
        *output = QString::fromUtf8(process.readAllStandardOutput());
    }
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool HostProcess::approvePin(const QString& pin, const QString& webPassword) {
    const QString address = QStringLiteral("https://%1:47990/api/pin").arg(hostAddress);
    const QStringList common{QStringLiteral("-sk"), QStringLiteral("-u"),
                             QStringLiteral("admin:") + webPassword};
    const QDeadlineTimer deadline(60000);
    QString id;
    while (id.isEmpty()) {
        QString listing;
        // Without --fail an HTTP error page also ends curl with 0; it parses to an empty array and
        // the loop polls again.
        if (curl(common + QStringList{address}, &listing)) {
            const QJsonArray pairings = QJsonDocument::fromJson(listing.toUtf8())
                                            .object()
                                            .value(QStringLiteral("pairings"))
                                            .toArray();
            if (!pairings.isEmpty()) {
                id = pairings.first().toObject().value(QStringLiteral("id")).toString();
                break;
            }
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(200);
    }
    const QString body =
        QStringLiteral("{\"name\":\"Pebblecast\",\"pairing_id\":\"%1\",\"pin\":\"%2\"}").arg(id, pin);
    // --fail turns an HTTP status of 400 or above into a non-zero exit, which is how a refused PIN
    // becomes false.
    return curl(common + QStringList{QStringLiteral("--fail"), QStringLiteral("-H"),
                                     QStringLiteral("Content-Type: application/json"), QStringLiteral("-d"),
                                     body, address});
}

} // namespace twtest
