#include "TarnetTunnelDouble.h"

#include "InvitationLink.h"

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
    calls.clear();
    connectTicks = 0;
    pathsPending.clear();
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

QVariantMap TarnetTunnelDouble::parseInvitation(const QString& input) const {
    QString link = input.trimmed();
    if (link.startsWith(InvitationLink::webPagePrefix())) {
        link = QLatin1String(InvitationLink::PREFIX) + link.mid(InvitationLink::webPagePrefix().size());
    }
    return InvitationLink::parse(link);
}

QString TarnetTunnelDouble::start(const QString& server, int tcpPort, int udpPort, const QString& key,
                                  const QString& endpoint) {
    state.insert(QStringLiteral("lastError"), QString());
    QString error = state.value(QStringLiteral("connectError")).toString();
    if (error.isEmpty() && server.trimmed().isEmpty()) {
        error = QStringLiteral("请填写服务器地址");
    } else if (error.isEmpty() && (tcpPort < 1 || tcpPort > 65535 || udpPort < 1 || udpPort > 65535)) {
        error = QStringLiteral("端口必须是 1–65535");
    } else if (error.isEmpty() && key.isEmpty()) {
        error = QStringLiteral("请填写隧道口令");
    }
    if (!error.isEmpty()) {
        state.insert(QStringLiteral("lastError"), error);
        emit stateChanged();
        return error;
    }
    state.insert(QStringLiteral("server"), server.trimmed());
    state.insert(QStringLiteral("tcpPort"), tcpPort);
    state.insert(QStringLiteral("udpPort"), udpPort);
    state.insert(QStringLiteral("password"), key);
    state.insert(QStringLiteral("localServiceEndpoint"), endpoint);
    state.insert(QStringLiteral("running"), true);
    state.insert(QStringLiteral("tunnelUp"), false);
    state.insert(QStringLiteral("connecting"), true);
    connectTicks = 0;
    emit configChanged();
    emit stateChanged();
    return {};
}

QString TarnetTunnelDouble::connectInvitation(const QVariantMap& invitation) {
    const QString ip = invitation.value(QStringLiteral("ip")).toString();
    const int tcp = invitation.value(QStringLiteral("tcp")).toInt();
    const int udp = invitation.value(QStringLiteral("udp")).toInt();
    calls << QStringLiteral("connectInvitation(%1)").arg(ip);
    const QVariantMap routes = state.value(QStringLiteral("routes")).toMap();
    auto same = [&](const QVariantMap& path) {
        return path.value(QStringLiteral("ip")).toString() == ip &&
               path.value(QStringLiteral("tcp")).toInt() == tcp &&
               path.value(QStringLiteral("udp")).toInt() == udp;
    };
    QString endpoint;
    for (auto it = routes.begin(); it != routes.end() && endpoint.isEmpty(); ++it) {
        const QVariantMap route = it.value().toMap();
        if (same(route) || same(route.value(QStringLiteral("alt6")).toMap())) {
            endpoint = it.key();
        }
    }
    if (endpoint.isEmpty() && server() == ip && tcpPort() == tcp && udpPort() == udp) {
        endpoint = localServiceEndpoint();
    }
    for (int i = 2; i <= 65534 && endpoint.isEmpty(); ++i) {
        const QString address = QStringLiteral("127.1.%1.%2").arg(i / 256).arg(i % 256);
        if (address != localServiceEndpoint() && !routes.contains(address)) {
            endpoint = address;
        }
    }
    if (endpoint.isEmpty()) {
        return QStringLiteral("设备连接配置已满。请移除不再使用的设备。");
    }
    return start(ip, tcp, udp, invitation.value(QStringLiteral("key")).toString(), endpoint);
}

QString TarnetTunnelDouble::connectDevice(const QString& endpoint, int family) {
    calls << QStringLiteral("connectDevice(%1, %2)").arg(endpoint).arg(family);
    const QVariantMap routes = state.value(QStringLiteral("routes")).toMap();
    if (family == 0 && !routes.contains(endpoint) && endpoint == localServiceEndpoint() && configured()) {
        return start(server(), tcpPort(), udpPort(), password(), endpoint);
    }
    const QVariantMap route = routes.value(endpoint).toMap();
    QVariantMap path = route;
    if (family == 6) {
        path = route.value(QStringLiteral("alt6")).toMap();
        if (path.isEmpty() && route.contains(QStringLiteral("ip6"))) {
            path = route;
            path.insert(QStringLiteral("ip"), route.value(QStringLiteral("ip6")));
        }
    }
    if (path.value(QStringLiteral("ip")).toString().isEmpty()) {
        return QStringLiteral("这条线路已失效，请重新导入邀请。");
    }
    return start(path.value(QStringLiteral("ip")).toString(), path.value(QStringLiteral("tcp")).toInt(),
                 path.value(QStringLiteral("udp")).toInt(), QStringLiteral("stored-key-0001"), endpoint);
}

void TarnetTunnelDouble::disconnectTunnel() {
    calls << QStringLiteral("disconnectTunnel()");
    state.insert(QStringLiteral("running"), false);
    state.insert(QStringLiteral("tunnelUp"), false);
    state.insert(QStringLiteral("connecting"), false);
    emit stateChanged();
}

QString TarnetTunnelDouble::expectedDevice() const {
    return state.value(QStringLiteral("deviceIds")).toMap().value(localServiceEndpoint()).toString();
}

QString TarnetTunnelDouble::rememberDevice(const QString& deviceId, const QVariantMap& offered) {
    calls << QStringLiteral("rememberDevice(%1%2)")
                 .arg(deviceId, offered.isEmpty()
                                    ? QString()
                                    : QStringLiteral(", ") + offered.value(QStringLiteral("ip")).toString());
    const QString error = state.value(QStringLiteral("rememberError")).toString();
    if (!error.isEmpty()) {
        return error;
    }
    QVariantMap ids = state.value(QStringLiteral("deviceIds")).toMap();
    ids.insert(localServiceEndpoint(), deviceId);
    state.insert(QStringLiteral("deviceIds"), ids);
    state.insert(QStringLiteral("routesRevision"), routesRevision() + 1);
    emit routesChanged();
    return {};
}

void TarnetTunnelDouble::checkPaths(const QVariantMap& invitation, const QString& endpoint) {
    calls << QStringLiteral("checkPaths(%1, %2)")
                 .arg(invitation.value(QStringLiteral("ip")).toString(), endpoint);
    const QString route = invitation.value(QStringLiteral("route")).toString();
    pathsPending.clear();
    if (route != QLatin1String("public-ipv6")) {
        pathsPending << false;
    }
    if (invitation.contains(QStringLiteral("alt6")) || invitation.contains(QStringLiteral("ip6")) ||
        route == QLatin1String("public-ipv6")) {
        pathsPending << true;
    }
    const QVariantMap answers = state.value(QStringLiteral("pathAnswers")).toMap();
    for (const bool ipv6 : QList<bool>(pathsPending)) {
        const QString family = ipv6 ? QStringLiteral("6") : QStringLiteral("4");
        if (answers.contains(family)) {
            answerPath(ipv6, answers.value(family).toMap());
        }
    }
}

void TarnetTunnelDouble::cancelPathChecks() {
    calls << QStringLiteral("cancelPathChecks()");
    pathsPending.clear();
}

bool TarnetTunnelDouble::answerPath(bool ipv6, const QVariantMap& result) {
    if (!pathsPending.removeOne(ipv6)) {
        return false;
    }
    emit pathChecked(ipv6, result);
    return true;
}

void TarnetTunnelDouble::tick() {
    if (connecting()) {
        ++connectTicks;
        if (state.value(QStringLiteral("reachable")).toBool()) {
            state.insert(QStringLiteral("tunnelUp"), true);
            state.insert(QStringLiteral("connecting"), false);
            state.insert(QStringLiteral("lastError"), QString());
        } else if (connectTicks > 12) {
            state.insert(QStringLiteral("connecting"), false);
            state.insert(
                QStringLiteral("lastError"),
                QStringLiteral("连接超时：本机已就绪，但连不上被控端。请检查地址/端口是否正确、被控端是否"
                               "在运行、口令是否一致（详见 tarnet.log）。"));
        }
        emit stateChanged();
    } else if (tunnelUp()) {
        emit stateChanged();
    }
}
