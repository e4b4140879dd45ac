// Device routes of TarnetTunnel: one map per loopback endpoint under "deviceRoutes/" in the default
// settings store, opened afresh for each operation.
#include "DpapiCredentialStore.h"
#include "TarnetTunnel.h"

#include <QFile>
#include <QSettings>

using namespace DeviceRoutePaths;

QVariantMap TarnetTunnel::storedRoute(const QString& endpoint) {
    const QString key = routeKey(endpoint);
    if (key.isEmpty()) {
        return {};
    }
    return QSettings().value(key).toMap();
}

void TarnetTunnel::setRoutesRevision(unsigned int revision) {
    if (revision != routesRevision_) {
        routesRevision_ = revision;
        emit routesChanged();
    }
}

QString TarnetTunnel::rememberDevice(const QString& deviceId, const QVariantMap& offered) {
    QString secret;
    QString error;
    if (!DpapiCredentialStore::protect(password_, secret, &error)) {
        return error;
    }
    const QString key = routeKey(listenAddress_);
    if (key.isEmpty()) {
        return QStringLiteral("无法保存此设备的连接配置。");
    }
    const QVariantMap existing = storedRoute(listenAddress_);
    QVariantMap route{{QStringLiteral("ip"), server_},
                      {QStringLiteral("tcp"), tcpPort_},
                      {QStringLiteral("udp"), udpPort_},
                      {QStringLiteral("secret"), secret},
                      {QStringLiteral("id"), deviceId}};
    QVariantMap source;
    if (!offered.isEmpty()) {
        source = offered;
    } else if (existing.value(QStringLiteral("id")) == QVariant(deviceId)) {
        source = existing.value(QStringLiteral("paths")).toMap();
    }
    const SavedDevicePaths paths = normalizePaths(source);
    for (const bool ipv6 : {false, true}) {
        if (routeMatches(pathForFamily(paths, ipv6), server_, tcpPort_, udpPort_)) {
            route.insert(QStringLiteral("paths"), paths);
        }
    }
    QSettings settings;
    settings.setValue(key, route);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return QStringLiteral("无法保存此设备的连接配置。");
    }
    ++routesRevision_;
    emit routesChanged();
    return saveConfig() ? QString() : lastError_;
}

SavedDevicePaths TarnetTunnel::savedPaths(const QString& endpoint) const {
    return normalizePaths(storedRoute(endpoint).value(QStringLiteral("paths")).toMap());
}

bool TarnetTunnel::hasDeviceRoute(const QString& endpoint) const {
    const QString key = routeKey(endpoint);
    if (key.isEmpty()) {
        return false;
    }
    return QSettings().contains(key) || (configured() && endpoint == listenAddress_);
}

QString TarnetTunnel::expectedDevice() const {
    return storedRoute(listenAddress_).value(QStringLiteral("id")).toString();
}

bool TarnetTunnel::matchesInvitation(const QVariantMap& invitation) const {
    return configured() && invitation.value(QStringLiteral("ip")).toString() == server_ &&
           invitation.value(QStringLiteral("tcp")).toInt() == tcpPort_ &&
           invitation.value(QStringLiteral("udp")).toInt() == udpPort_ &&
           invitation.value(QStringLiteral("key")).toString() == password_;
}

void TarnetTunnel::forgetDevice(const QString& endpoint) {
    const QString key = routeKey(endpoint);
    if (!key.isEmpty()) {
        QSettings().remove(key);
    }
    ++routesRevision_;
    emit routesChanged();
    if (key.isEmpty() || endpoint != listenAddress_ || !configured()) {
        return;
    }
    stopCore();
    lastUp_ = false;
    connecting_ = false;
    emit stateChanged();
    const QString ini = iniPath();
    if (QFile::exists(ini) && !QFile::remove(ini)) {
        lastError_ = QStringLiteral("无法移除旧的自动连接配置。");
        emit stateChanged();
    }
    server_.clear();
    password_.clear();
    sunshinePassword_.clear();
    tcpPort_ = 0;
    udpPort_ = 0;
    emit configChanged();
}

QString TarnetTunnel::endpointForInvitation(const QVariantMap& invitation) const {
    const QString server = invitation.value(QStringLiteral("ip")).toString();
    const int tcp = invitation.value(QStringLiteral("tcp")).toInt();
    const int udp = invitation.value(QStringLiteral("udp")).toInt();
    QSettings settings;
    settings.beginGroup(QStringLiteral("deviceRoutes"));
    for (const QString& endpoint : settings.childKeys()) {
        const QVariantMap route = settings.value(endpoint).toMap();
        const SavedDevicePaths paths = normalizePaths(route.value(QStringLiteral("paths")).toMap());
        if (routeMatches(route, server, tcp, udp) ||
            routeMatches(pathForFamily(paths, false), server, tcp, udp) ||
            routeMatches(pathForFamily(paths, true), server, tcp, udp)) {
            return endpoint;
        }
    }
    settings.endGroup();
    if (configured() && server == server_ && tcp == tcpPort_ && udp == udpPort_) {
        return listenAddress_;
    }
    for (int i = 2; i <= 65534; ++i) {
        const QString candidate = QStringLiteral("127.1.%1.%2").arg(i / 256).arg(i % 256);
        if (candidate != listenAddress_ && !settings.contains(routeKey(candidate))) {
            return candidate;
        }
    }
    return {};
}

QString TarnetTunnel::connectInvitation(const QVariantMap& invitation) {
    const QString endpoint = endpointForInvitation(invitation);
    if (endpoint.isEmpty()) {
        return QStringLiteral("设备连接配置已满。请移除不再使用的设备。");
    }
    return startTunnel(invitation.value(QStringLiteral("ip")).toString(),
                       invitation.value(QStringLiteral("tcp")).toInt(),
                       invitation.value(QStringLiteral("udp")).toInt(),
                       invitation.value(QStringLiteral("key")).toString(), endpoint, false);
}

QString TarnetTunnel::connectDevice(const QString& endpoint, int family) {
    const QVariantMap route = storedRoute(endpoint);
    if (family == 0 && route.isEmpty() && endpoint == listenAddress_ && configured()) {
        return startTunnel(server_, tcpPort_, udpPort_, password_, listenAddress_, false);
    }
    QString secret;
    const QString stored = route.value(QStringLiteral("secret")).toString();
    if (!DpapiCredentialStore::unprotect(stored, secret) || secret.isEmpty()) {
        return QStringLiteral("无法读取此设备的连接口令，请重新导入邀请。");
    }
    const QVariantMap target =
        family == 0
            ? route
            : pathForFamily(normalizePaths(route.value(QStringLiteral("paths")).toMap()), family == 6);
    if (target.isEmpty()) {
        secret.fill(QChar(0));
        return QStringLiteral("这条线路已失效，请重新导入邀请。");
    }
    const QString result = startTunnel(target.value(QStringLiteral("ip")).toString(),
                                       target.value(QStringLiteral("tcp")).toInt(),
                                       target.value(QStringLiteral("udp")).toInt(), secret, endpoint, false);
    secret.fill(QChar(0));
    return result;
}
