#pragma once
// The host record's network decisions, apart from the network itself: how the local interface used to
// reach a host classifies the path, and where and to which ports Wake-on-LAN packets go.

#include "NvAddress.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QNetworkInterface>
#include <QString>

#include <set>

// What decides a path's class: the local interface that carries the connection to the host, its
// matching address entry and the two ends of the connection.
struct PathInterfaceDescription {
    QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
    int mtu = 0;
    bool pointToPoint = false;
    QString name;              // the system's name
    QString humanReadableName; // the name shown to people
    QString hardwareAddress;
    int prefixLength = -1; // of the matching entry
    QHostAddress localAddress;
    QHostAddress hostAddress;
};

enum class PathDecision { Unknown, Lan, Vpn };

// VPN for tunnel-like interfaces; else LAN when the local address lies in the host's subnet.
PathDecision decideNetworkPath(const PathInterfaceDescription& description);

// One address entry of an interface that is up and not loopback.
struct WakeInterfaceEntry {
    QHostAddress ip;
    QHostAddress broadcast; // null when the entry has none
};

struct WakeTargets {
    QMap<QString, quint16> targets; // target text -> port, 0 meaning every host port
    std::set<quint16> hostPorts;
};

// 6 bytes 0xFF followed by the MAC 16 times.
QByteArray buildWakePacket(const QByteArray& macAddress);

// The host's unique addresses with their ports, "255.255.255.255", every entry's broadcast and, per
// interface whose entries carry a scope id, "FF02::1" scoped to the last one.
WakeTargets collectWakeTargets(const QList<NvHostAddress>& uniqueAddresses,
                               const QList<QList<WakeInterfaceEntry>>& interfaces);

// Ports 9 and 47009, then the five streaming ports moved by (base - 47989) for the target's port, or for
// every host port when the target's port is 0.
QList<quint16> wakePorts(quint16 targetPort, const std::set<quint16>& hostPorts);
