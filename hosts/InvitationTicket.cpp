#include "InvitationTicket.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSslSocket>

namespace {

constexpr int CONNECT_TIMEOUT_MS = 3500;
constexpr int WRITE_TIMEOUT_MS = 2500;
constexpr int ANSWER_TIMEOUT_MS = 2500;
constexpr qint64 MAX_ANSWER_BYTES = 7;

} // namespace

QByteArray invitationTicketMessage(const QString& marker, const QString& pin, const QString& ticket) {
    QJsonObject message;
    message.insert(QStringLiteral("marker"), marker);
    message.insert(QStringLiteral("pin"), pin);
    message.insert(QStringLiteral("ticket"), ticket);
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

bool redeemInvitationTicket(const QString& endpoint, const QByteArray& fingerprint, const QString& marker,
                            const QString& pin, const QString& ticket) {
    QSslSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.setProtocol(QSsl::TlsV1_2OrLater);
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(endpoint, INVITATION_TICKET_PORT);
    if (!socket.waitForEncrypted(CONNECT_TIMEOUT_MS)) {
        return false;
    }
    const QByteArray peerFingerprint =
        QCryptographicHash::hash(socket.peerCertificate().toDer(), QCryptographicHash::Sha256).toHex();
    if (fingerprint.isEmpty() || peerFingerprint != fingerprint) {
        return false;
    }
    socket.write(invitationTicketMessage(marker, pin, ticket));
    const QDeadlineTimer writeDeadline(WRITE_TIMEOUT_MS);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(writeDeadline.remainingTime()))) {
            return false;
        }
    }
    if (!socket.canReadLine() && !socket.waitForReadyRead(ANSWER_TIMEOUT_MS)) {
        return false;
    }
    return socket.readLine(MAX_ANSWER_BYTES) == "OK\n";
}
