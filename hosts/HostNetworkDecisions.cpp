#include "HostNetworkDecisions.h"

namespace {

constexpr quint16 DEFAULT_HTTP_PORT = 47989;
constexpr quint16 STREAMING_PORTS[] = {47998, 47999, 48000, 48002, 48010};
constexpr quint16 FIXED_WAKE_PORTS[] = {9, 47009};
constexpr int MAC_REPEATS = 16;
constexpr int FULL_MTU = 1500;

bool looksLikeTunnel(const PathInterfaceDescription& d) {
    return d.type == QNetworkInterface::Virtual || d.type == QNetworkInterface::Ppp ||
           (d.mtu != 0 && d.mtu < FULL_MTU) || d.pointToPoint ||
           d.name.startsWith(QLatin1String("iftype53_")) || d.name.startsWith(QLatin1String("iftype131_")) ||
           d.hardwareAddress.startsWith(QLatin1String("00:FF"), Qt::CaseInsensitive) ||
           d.humanReadableName.startsWith(QLatin1String("ZeroTier")) ||
           d.humanReadableName.contains(QLatin1String("VPN"));
}

} // namespace

PathDecision decideNetworkPath(const PathInterfaceDescription& description) {
    if (looksLikeTunnel(description)) {
        return PathDecision::Vpn;
    }
    if (description.prefixLength >= 0 &&
        description.localAddress.isInSubnet(description.hostAddress, description.prefixLength)) {
        return PathDecision::Lan;
    }
    return PathDecision::Unknown;
}

QByteArray buildWakePacket(const QByteArray& macAddress) {
    QByteArray packet(6, char(0xFF));
    for (int i = 0; i < MAC_REPEATS; i++) {
        packet.append(macAddress);
    }
    return packet;
}

WakeTargets collectWakeTargets(const QList<NvHostAddress>& uniqueAddresses,
                               const QList<QList<WakeInterfaceEntry>>& interfaces) {
    WakeTargets result;
    for (const NvHostAddress& address : uniqueAddresses) {
        result.targets.insert(address.address(), address.port());
        result.hostPorts.insert(address.port());
    }
    result.targets.insert(QStringLiteral("255.255.255.255"), 0);
    for (const QList<WakeInterfaceEntry>& entries : interfaces) {
        QHostAddress allNodes(QStringLiteral("FF02::1"));
        bool scoped = false;
        for (const WakeInterfaceEntry& entry : entries) {
            if (!entry.ip.scopeId().isEmpty()) {
                allNodes.setScopeId(entry.ip.scopeId());
                scoped = true;
            }
            if (!entry.broadcast.isNull()) {
                result.targets.insert(entry.broadcast.toString(), 0);
            }
        }
        if (scoped) {
            result.targets.insert(allNodes.toString(), 0);
        }
    }
    return result;
}

QList<quint16> wakePorts(quint16 targetPort, const std::set<quint16>& hostPorts) {
    QList<quint16> ports(std::begin(FIXED_WAKE_PORTS), std::end(FIXED_WAKE_PORTS));
    const std::set<quint16> bases = targetPort != 0 ? std::set<quint16>{targetPort} : hostPorts;
    for (quint16 base : bases) {
        for (quint16 port : STREAMING_PORTS) {
            ports.append(quint16(port + (base - DEFAULT_HTTP_PORT)));
        }
    }
    return ports;
}
