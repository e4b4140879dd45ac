#pragma once
// The stateless side of device routes: the normalised extra paths of an invitation, the address and
// ports by which one address family reaches the tunnel server, and the settings key of a route.

#include <QString>
#include <QVariantMap>

// The normalised path members of an invitation, or the empty map for none.
using SavedDevicePaths = QVariantMap;

namespace DeviceRoutePaths {

// Keeps only ip, tcp, udp, probe (always 1), route, ip6 and alt6 (ip, tcp, udp) of `source`, by
// presence; empty when the source offers no extra path (no ip6, alt6 or probe, and route is not
// "public-ipv6").
SavedDevicePaths normalizePaths(const QVariantMap& source);

// {ip, tcp, udp} of the IPv4 or IPv6 family of `paths`, empty when the paths offer none for it.
QVariantMap pathForFamily(const SavedDevicePaths& paths, bool ipv6);

// The map's ip equals `server` exactly and its tcp and udp, read as integers, equal the ports.
bool routeMatches(const QVariantMap& map, const QString& server, int tcpPort, int udpPort);

// "deviceRoutes/" + endpoint, or empty for an endpoint that names no route: an empty one, or one that
// holds a group separator of the settings store ("/" or "\").
QString routeKey(const QString& endpoint);

} // namespace DeviceRoutePaths
