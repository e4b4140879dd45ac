// The host record's network activity: path classification and Wake-on-LAN. The record's lock is held
// only to copy what is needed, never across the network.
#include "HostNetworkDecisions.h"
#include "NvComputer.h"

#include <QDebug>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QReadLocker>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {

constexpr int REACHABILITY_TIMEOUT_MS = 3000;

NvComputer::NetworkPathClass toPathClass(PathDecision decision) {
    switch (decision) {
    case PathDecision::Lan:
        return NvComputer::NPC_LAN;
    case PathDecision::Vpn:
        return NvComputer::NPC_VPN;
    case PathDecision::Unknown:
        break;
    }
    return NvComputer::NPC_UNKNOWN;
}

QList<QList<WakeInterfaceEntry>> wakeInterfaces() {
    QList<QList<WakeInterfaceEntry>> interfaces;
    for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces()) {
        const auto flags = networkInterface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        QList<WakeInterfaceEntry> entries;
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            entries.append({entry.ip(), entry.broadcast()});
        }
        interfaces.append(entries);
    }
    return interfaces;
}

} // namespace

NvComputer::NetworkPathClass NvComputer::classifyNetworkPath() const {
    NvHostAddress address;
    {
        QReadLocker locker(&lock);
        address = activeAddress;
    }
    if (address.isEmpty()) {
        return NPC_UNKNOWN;
    }

    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(address.address(), address.port());
    if (!socket.waitForConnected(REACHABILITY_TIMEOUT_MS)) {
        qWarning() << "Unable to check for reachability within 3 seconds";
        return NPC_UNKNOWN;
    }
    const QHostAddress localAddress = socket.localAddress();
    const QHostAddress hostAddress = socket.peerAddress();
    socket.abort();

    for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces()) {
        if (!networkInterface.flags().testFlag(QNetworkInterface::IsUp)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            if (entry.ip() != localAddress) {
                continue;
            }
            qInfo() << "Found matching interface:" << networkInterface.humanReadableName()
                    << networkInterface.hardwareAddress() << networkInterface.flags();
            qInfo() << "Interface Type:" << networkInterface.type();
            qInfo() << "Interface MTU:" << networkInterface.maximumTransmissionUnit();

            PathInterfaceDescription description;
            description.type = networkInterface.type();
            description.mtu = networkInterface.maximumTransmissionUnit();
            description.pointToPoint = networkInterface.flags().testFlag(QNetworkInterface::IsPointToPoint);
            description.name = networkInterface.name();
            description.humanReadableName = networkInterface.humanReadableName();
            description.hardwareAddress = networkInterface.hardwareAddress();
            description.prefixLength = entry.prefixLength();
            description.localAddress = localAddress;
            description.hostAddress = hostAddress;
            return toPathClass(decideNetworkPath(description));
        }
    }
    qWarning() << "No match found for address:" << localAddress;
    return NPC_UNKNOWN;
}

bool NvComputer::sendWakePacket() const {
    QByteArray packet;
    QString hostName;
    {
        QReadLocker locker(&lock);
        if (state == HS_ONLINE) {
            qWarning() << name << "is already online";
            return true;
        }
        if (macAddress.isEmpty()) {
            qWarning() << name << "has no MAC address stored";
            return false;
        }
        packet = buildWakePacket(macAddress);
        hostName = name;
    }

    const WakeTargets targets = collectWakeTargets(uniqueAddresses(), wakeInterfaces());
    bool sent = false;
    for (auto target = targets.targets.cbegin(); target != targets.targets.cend(); ++target) {
        QList<QHostAddress> addresses;
        const QHostAddress literal(target.key());
        if (!literal.isNull()) {
            addresses.append(literal);
        } else {
            const QHostInfo info = QHostInfo::fromName(target.key());
            if (info.error() != QHostInfo::NoError) {
                qWarning() << "Error resolving" << target.key() << ":" << info.errorString();
                continue;
            }
            addresses = info.addresses();
        }
        const QList<quint16> ports = wakePorts(target.value(), targets.hostPorts);
        for (const QHostAddress& address : addresses) {
            QUdpSocket socket;
            for (quint16 port : ports) {
                if (socket.writeDatagram(packet, address, port) == packet.size()) {
                    qInfo().nospace().noquote()
                        << "Sent WoL packet to " << hostName << " via " << address.toString() << ":" << port;
                    sent = true;
                } else {
                    qWarning() << "Send failed:" << socket.error();
                }
            }
        }
    }
    return sent;
}
