#pragma once
// The probe of one network path to a tunnel server: a TCP half that waits for the server's 12-byte
// greeting frame, and a UDP half that sends three HMAC-signed probes and counts the authenticated
// answers and their round trips. GUI thread only, driven by the event loop.

#include <functional>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QVariantMap>

// Probes `peer` on its TCP and (when `udpProbe`) UDP port with the check key `key`, and calls `done`
// exactly once, within about 2.6 s, with {tcpOk, udpOk, received, ms, checked, ready}; `ms` is the
// median round trip (a half rounded up) or -1 without answers. Nothing is called when `parent` is
// deleted first: the probe, its sockets and its timers belong to it.
void checkPeerPath(QObject* parent, const QHostAddress& peer, quint16 tcpPort, quint16 udpPort,
                   const QByteArray& key, bool udpProbe, std::function<void(const QVariantMap&)> done);
