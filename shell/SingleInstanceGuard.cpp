#include "SingleInstanceGuard.h"

#include "platform/InstanceSocketPath.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtDebug>
#include <QTimer>
#include <QVariant>
#include <QWindow>

Invitation pendingInvitation;
QPointer<QWindow> rootWindow;
QPointer<QLocalServer> instanceServer;

namespace {

constexpr int CONNECT_TIMEOUT_MS = 500;
constexpr int WRITE_TIMEOUT_MS = 300;
constexpr qint64 READ_BUFFER_BYTES = 2050;
constexpr qint64 LINE_LIMIT_BYTES = 2049;
constexpr int CONNECTION_LIFETIME_MS = 2500;

// Steps after a complete line: decode it, hand on an invitation, and let the connection go.
void handleCompleteLine(QLocalSocket* connection) {
    const QString line = QString::fromLatin1(connection->readLine(LINE_LIMIT_BYTES).trimmed());
    Invitation invitation = InvitationLink::parse(line);
    if (!invitation.isEmpty()) {
        pendingInvitation = std::move(invitation);
        openPendingInvitation();
    }
    connection->deleteLater();
}

} // namespace

QString instanceServerName() {
    static const QString name = qEnvironmentVariableIsSet("PEBBLECAST_UI_PREVIEW")
                                    ? QStringLiteral("Pebblecast.Client.Preview.Instance")
                                    : QStringLiteral("Pebblecast.Client.Instance");
    return name;
}

bool handOffToRunningInstance(const QString& invitationLink) {
    const QString path = instanceSocketPath(instanceServerName());
    {
        QLocalSocket socket;
        socket.connectToServer(path, QIODevice::ReadWrite);
        if (socket.waitForConnected(CONNECT_TIMEOUT_MS)) {
            const QByteArray line = invitationLink.isEmpty() ? QByteArray("show") : invitationLink.toLatin1();
            socket.write(line + '\n');
            socket.flush();
            socket.waitForBytesWritten(WRITE_TIMEOUT_MS);
            socket.disconnectFromServer();
            qInfo() << "Pebblecast: 已有实例在运行，唤醒它并退出本进程";
            return true;
        }
    }

    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        qWarning() << "Pebblecast: 单实例服务监听失败:" << server->errorString();
        delete server;
        return false;
    }
    QObject::connect(server, &QLocalServer::newConnection, QCoreApplication::instance(),
                     &handleInstanceConnections);
    instanceServer = server;
    qInfo() << "Pebblecast: 单实例保护已启用";
    return false;
}

void handleInstanceConnections() {
    if (instanceServer.isNull()) {
        return;
    }
    while (QLocalSocket* connection = instanceServer->nextPendingConnection()) {
        connection->setReadBufferSize(READ_BUFFER_BYTES);
        QObject::connect(connection, &QLocalSocket::readyRead, connection,
                         [connection] { readInstanceLine(connection); });
        QTimer::singleShot(CONNECTION_LIFETIME_MS, connection, [connection] { connection->deleteLater(); });
        if (connection->canReadLine()) {
            handleCompleteLine(connection);
        }
    }
    if (!rootWindow.isNull()) {
        rootWindow->show();
        rootWindow->raise();
        rootWindow->requestActivate();
    }
}

void readInstanceLine(QLocalSocket* connection) {
    if (!connection->canReadLine()) {
        return;
    }
    handleCompleteLine(connection);
}

void openPendingInvitation() {
    if (rootWindow.isNull() || pendingInvitation.isEmpty()) {
        return;
    }
    const QVariant data = QVariant::fromValue(std::exchange(pendingInvitation, Invitation()));
    QMetaObject::invokeMethod(rootWindow.data(), "openInvitation", Qt::AutoConnection, Q_ARG(QVariant, data));
}
