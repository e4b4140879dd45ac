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
    // The number of times `fragment` occurs in the log read so far (reads what is there first).
    int countInLog(const QString& fragment);
    // What the host wrote to its standard output and error so far.
    QString log();
    const QString& address() const { return hostAddress; }

  private:
    QString hostAddress;
    QProcess process;
    QString seen;
};

} // namespace twtest
