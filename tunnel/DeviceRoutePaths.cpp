#include "DeviceRoutePaths.h"

namespace DeviceRoutePaths {

namespace {

const QString IP = QStringLiteral("ip");
const QString TCP = QStringLiteral("tcp");
const QString UDP = QStringLiteral("udp");
const QString PROBE = QStringLiteral("probe");
const QString ROUTE = QStringLiteral("route");
const QString IP6 = QStringLiteral("ip6");
const QString ALT6 = QStringLiteral("alt6");
const QString PUBLIC_IPV6 = QStringLiteral("public-ipv6");

QVariantMap addressAndPorts(const QVariantMap& source) {
    return {{IP, source.value(IP).toString()},
            {TCP, source.value(TCP).toInt()},
            {UDP, source.value(UDP).toInt()}};
}

bool isIpv6Route(const QVariantMap& map) {
    return map.contains(ROUTE) && map.value(ROUTE) == QVariant(PUBLIC_IPV6);
}

} // namespace

SavedDevicePaths normalizePaths(const QVariantMap& source) {
    if (!source.contains(IP6) && !source.contains(ALT6) && !source.contains(PROBE) && !isIpv6Route(source)) {
        return {};
    }
    SavedDevicePaths paths = addressAndPorts(source);
    if (source.contains(PROBE)) {
        paths.insert(PROBE, 1);
    }
    if (source.contains(ROUTE)) {
        paths.insert(ROUTE, source.value(ROUTE).toString());
    }
    if (source.contains(IP6)) {
        paths.insert(IP6, source.value(IP6).toString());
    }
    if (source.contains(ALT6)) {
        paths.insert(ALT6, addressAndPorts(source.value(ALT6).toMap()));
    }
    return paths;
}

QVariantMap pathForFamily(const SavedDevicePaths& paths, bool ipv6) {
    if (paths.isEmpty()) {
        return {};
    }
    if (!ipv6) {
        if (isIpv6Route(paths)) {
            return {};
        }
        return {{IP, paths.value(IP)}, {TCP, paths.value(TCP)}, {UDP, paths.value(UDP)}};
    }
    const bool hasAlt6 = paths.contains(ALT6);
    if (!isIpv6Route(paths) && !hasAlt6 && !paths.contains(IP6)) {
        return {};
    }
    const QVariantMap ports = hasAlt6 ? paths.value(ALT6).toMap() : paths;
    const QVariant address = paths.contains(IP6) ? paths.value(IP6) : ports.value(IP);
    return {{IP, address}, {TCP, ports.value(TCP)}, {UDP, ports.value(UDP)}};
}

bool routeMatches(const QVariantMap& map, const QString& server, int tcpPort, int udpPort) {
    return map.value(IP) == QVariant(server) && map.value(TCP).toInt() == tcpPort &&
           map.value(UDP).toInt() == udpPort;
}

QString routeKey(const QString& endpoint) {
    if (endpoint.isEmpty() || endpoint.contains(QLatin1Char('/')) || endpoint.contains(QLatin1Char('\\'))) {
        return {};
    }
    return QStringLiteral("deviceRoutes/") + endpoint;
}

} // namespace DeviceRoutePaths
