// The whole test host as a program of its own (tw_testhost_demo --api) on one 127.0.0.x, with what it
// logs kept as it comes, so that a test waits on what the host saw.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace twtest {

class HostProcess {
  public:
    // Starts the host on `address` with the extra options `options`.
    HostProcess(const QString& address, const QStringList& options, const QProcessEnvironment& environment);
    // Ends the host (killed: it keeps no state worth a shutdown).
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Waits until the host listens ("ready"); false when it ended or did not within `timeoutMs`.
    bool waitUntilReady(int timeoutMs = 120000) { return waitForLog(QStringLiteral("ready "), timeoutMs); }
    // Waits until the log holds `fragment` (false after `timeoutMs`, or when the host ended first).
    bool waitForLog(const QString& fragment, int timeoutMs = 60000);
    // Waits until the log holds `fragment` at least `count` times (false after `timeoutMs`, or when
    // the host ended first).
    bool waitForCount(const QString& fragment, int count, int timeoutMs = 60000);
    // The number of times `fragment` occurs in the log so far.
    int countInLog(const QString& fragment);
    // What the host wrote to its standard output and error so far (all that its pipe holds now).
    QString log();
    const QString& address() const { return hostAddress; }
    // The person at the host: waits until the host's web interface (started with --web-password
    // `webPassword`) lists a pairing request, and releases it with `pin`. False when none came within a
    // minute or the interface refused the PIN.
    bool approvePin(const QString& pin, const QString& webPassword);

  private:
    QString hostAddress;
    QProcess process;
    QString seen;
};

} // namespace twtest
