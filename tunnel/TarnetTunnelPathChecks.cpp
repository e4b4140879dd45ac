// Path checks of TarnetTunnel: each family path of an invitation is checked as invalid, in use by the
// running tunnel, or by a probe of its server; the probes belong to a context object that a new check or
// a cancel abandons.
#include "DpapiCredentialStore.h"
#include "PathCheck.h"
#include "PublicAddress.h"
#include "TarnetTunnel.h"

using namespace DeviceRoutePaths;

namespace {

constexpr qsizetype MIN_KEY_BYTES = 12;

bool validPort(int port) {
    return port >= 1 && port <= 65535;
}

bool publicAddress(const QString& ip, bool ipv6) {
    if (ipv6) {
        return isPublicGlobalIpv6(ip);
    }
    QHostAddress address;
    return address.setAddress(ip) && address.protocol() == QAbstractSocket::IPv4Protocol &&
           isPublicIpv4(address);
}

} // namespace

void TarnetTunnel::checkPaths(const QVariantMap& invitation, const QString& endpoint) {
    if (pathCheckContext_) {
        pathCheckContext_->deleteLater();
        pathCheckContext_ = nullptr;
    }
    QObject* context = new QObject(this);
    pathCheckContext_ = context;
    QByteArray key = invitation.value(QStringLiteral("key")).toString().toLatin1();

    if (!endpoint.isEmpty()) {
        const QVariantMap route = storedRoute(endpoint);
        bool opened = false;
        if (normalizePaths(route.value(QStringLiteral("paths")).toMap()) == invitation) {
            QString secret;
            opened =
                DpapiCredentialStore::unprotect(route.value(QStringLiteral("secret")).toString(), secret);
            if (opened) {
                key = secret.toLatin1();
            }
            secret.fill(QChar(0));
        }
        if (!opened) {
            const QVariantMap result{{QStringLiteral("ready"), false},
                                     {QStringLiteral("credentialError"), true}};
            if (invitation.value(QStringLiteral("route")) != QVariant(QStringLiteral("public-ipv6"))) {
                emit pathChecked(false, result);
            }
            if (context == pathCheckContext_ && !pathForFamily(invitation, true).isEmpty()) {
                emit pathChecked(true, result);
            }
            return;
        }
    }
    const bool probeIpv4 = invitation.value(QStringLiteral("probe")).toInt() == 1;
    for (const bool ipv6 : {false, true}) {
        const QVariantMap familyPath = pathForFamily(invitation, ipv6);
        if (!familyPath.isEmpty()) {
            checkFamilyPath(context, ipv6, familyPath, key, ipv6 || probeIpv4);
        }
    }
    key.fill('\0');
}

void TarnetTunnel::checkFamilyPath(QObject* context, bool ipv6, const QVariantMap& familyPath,
                                   const QByteArray& key, bool udpProbe) {
    if (context != pathCheckContext_) {
        return;
    }
    const QString ip = familyPath.value(QStringLiteral("ip")).toString();
    const int tcp = familyPath.value(QStringLiteral("tcp")).toInt();
    const int udp = familyPath.value(QStringLiteral("udp")).toInt();
    if (key.size() < MIN_KEY_BYTES || !validPort(tcp) || !validPort(udp) || !publicAddress(ip, ipv6)) {
        emit pathChecked(ipv6, {{QStringLiteral("ready"), false}, {QStringLiteral("invalid"), true}});
        return;
    }
    if (tunnelUp() && ip == server_ && tcp == tcpPort_ && udp == udpPort_ && key == password_.toLatin1()) {
        emit pathChecked(ipv6, {{QStringLiteral("ready"), true},
                                {QStringLiteral("connected"), true},
                                {QStringLiteral("udpOk"), udpDirectOk()}});
        return;
    }
    checkPeerPath(context, QHostAddress(ip), quint16(tcp), quint16(udp), key, udpProbe,
                  [this, context, ipv6](const QVariantMap& result) {
                      if (context == pathCheckContext_) {
                          emit pathChecked(ipv6, result);
                      }
                  });
}

void TarnetTunnel::cancelPathChecks() {
    if (pathCheckContext_) {
        pathCheckContext_->deleteLater();
        pathCheckContext_ = nullptr;
    }
}
