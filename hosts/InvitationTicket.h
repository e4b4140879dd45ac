#pragma once
// Redemption of an invitation's one-time pairing ticket at the host's ticket service (TLS, port 47991):
// the client names the device that stage 1 of the pairing will send and the PIN it will prove, and the
// host then accepts that PIN for that device without a person at the host.

#include <QByteArray>
#include <QString>

inline constexpr quint16 INVITATION_TICKET_PORT = 47991;

// The ticket message: the compact JSON object {"marker","pin","ticket"} and a line feed.
QByteArray invitationTicketMessage(const QString& marker, const QString& pin, const QString& ticket);

// Connects to `endpoint` (port 47991, no proxy, TLS 1.2 or later, no peer verification) and sends the
// ticket message only when the lowercase hex SHA-256 of the peer certificate's DER form equals
// `fingerprint` byte for byte (an empty fingerprint never does). True exactly when the service
// answers the line "OK\n". Blocks up to 3.5 s for the connection and 2.5 s each for the write and the
// answer; call it from a thread without an event loop of its own to serve.
bool redeemInvitationTicket(const QString& endpoint, const QByteArray& fingerprint, const QString& marker,
                            const QString& pin, const QString& ticket);
