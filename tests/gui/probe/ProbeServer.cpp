/*
 * Accepts local connections and answers the request lines that arrive on them, at once or, for a
 * frame request, when its frame is swapped. Normally the event loop drives this through the socket
 * signals. Start-up can reach a window's first frame before the loop has handled them, so the
 * event filter then polls the same handlers through serveWaiting.
 */
#include "ProbeServer.h"

#include "ProbeFrames.h"
#include "ProbeRequests.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

namespace twtest {

QString ProbeServer::defaultPath(qint64 pid) {
    return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath()))
        .filePath(QStringLiteral("tidewatch-probe-%1").arg(pid));
}

ProbeServer::ProbeServer(const QString& path) {
    // Must precede listen(), which applies the option when it creates the socket.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = path.isEmpty() ? defaultPath(QCoreApplication::applicationPid()) : path;
    if (!server.listen(name)) {
        qWarning("probe: cannot listen at %s: %s", qPrintable(name), qPrintable(server.errorString()));
        // No event filter is installed either, so the program runs on without a probe.
        return;
    }
    connect(&server, &QLocalServer::newConnection, this, &ProbeServer::accept);
    QCoreApplication::instance()->installEventFilter(this);
}

ProbeServer::~ProbeServer() {
    server.close();
}

void ProbeServer::accept() {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [socket] {
            // One arrival can hold several lines, or part of one, which stays buffered until its
            // newline comes.
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                QJsonParseError parseError;
                const QJsonDocument request = QJsonDocument::fromJson(line, &parseError);
                if (request.isObject() && isFrameRequest(request.object())) {
                    answerAfterFrame(socket, request.object());
                    continue;
                }
                const QJsonObject answer =
                    request.isObject() ? answerRequest(request.object())
                                       : QJsonObject{{QStringLiteral("error"), parseError.errorString()}};
                socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
            }
        });
    }
}

bool ProbeServer::eventFilter(QObject* receiver, QEvent* event) {
    if (startsFirstFrame(receiver, event)) {
        serveWaiting();
    }
    // The event still goes to its receiver; the filter just acts before it.
    return false;
}

void ProbeServer::serveWaiting() {
    if (!server.isListening()) {
        return;
    }
    // The zero timeouts only poll, so start-up is not held up. Connections come first, because the
    // sockets accepted here become children of the server and are found below.
    server.waitForNewConnection(0); // accept() takes what came
    for (QLocalSocket* socket : server.findChildren<QLocalSocket*>()) {
        if (socket->state() == QLocalSocket::ConnectedState) {
            socket->waitForReadyRead(0); // its readyRead handler serves what came
        }
    }
}

} // namespace twtest
