#include "TarnetTunnelDouble.h"

void TarnetTunnelDouble::setState(const QVariantMap& values) {
    bool routes = false;
    bool other = false;
    for (auto it = values.begin(); it != values.end(); ++it) {
        state.insert(it.key(), it.value());
        if (it.key() == QLatin1String("routes") || it.key() == QLatin1String("routesRevision")) {
            routes = true;
        } else {
            other = true;
        }
    }
    if (routes) {
        emit routesChanged();
    }
    if (other) {
        emit configChanged();
        emit stateChanged();
    }
}

void TarnetTunnelDouble::reset() {
    state.clear();
    reports.clear();
    telemetryReadCount = historyReadCount = eventsReadCount = exportCount = 0;
    emit routesChanged();
    emit configChanged();
    emit stateChanged();
}

bool TarnetTunnelDouble::hasDeviceRoute(const QString& endpoint) const {
    if (state.value(QStringLiteral("routes")).toMap().contains(endpoint)) {
        return true;
    }
    return configured() && endpoint == localServiceEndpoint();
}

QVariantMap TarnetTunnelDouble::savedPaths(const QString& endpoint) const {
    return state.value(QStringLiteral("routes")).toMap().value(endpoint).toMap();
}

bool TarnetTunnelDouble::matchesInvitation(const QVariantMap& invitation) const {
    return configured() && invitation.value(QStringLiteral("ip")).toString() == server() &&
           invitation.value(QStringLiteral("tcp")).toInt() == tcpPort() &&
           invitation.value(QStringLiteral("udp")).toInt() == udpPort() &&
           invitation.value(QStringLiteral("key")).toString() == password();
}

void TarnetTunnelDouble::copyReport(const QString& report) {
    reports << report;
}

QString TarnetTunnelDouble::localServiceEndpoint() const {
    const QString endpoint = state.value(QStringLiteral("localServiceEndpoint")).toString();
    return endpoint.isEmpty() ? QStringLiteral("127.0.0.1") : endpoint;
}
