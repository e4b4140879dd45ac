// The probe's socket: a local server at "$XDG_RUNTIME_DIR/tidewatch-probe-<pid>" (or the path it is
// given) that reads one JSON request per line and writes one JSON answer per line, in order, on the
// application's main thread (see ProbeRequests.h for what it answers, ProbeFrames.h for the frame op).
// The socket goes with the object.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace twtest {

class ProbeServer : public QObject {
    Q_OBJECT

  public:
    // Listens at `path`, or at the default path when it is empty; a failure is logged.
    explicit ProbeServer(const QString& path);
    ~ProbeServer() override;

    // The default path for the process `pid`.
    static QString defaultPath(qint64 pid);

  protected:
    // Before a Quick window starts its first frame, serves the requests already sent, so that a frame
    // request sent while the program starts is in place for that frame.
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    void accept();
    void serveWaiting();

    QLocalServer server;
};

} // namespace twtest
