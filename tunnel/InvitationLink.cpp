#include "InvitationLink.h"

#include "PublicAddress.h"

#include <cmath>
#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

struct Patterns {
    QRegularExpression payload{QStringLiteral("\\A[A-Za-z0-9_-]+\\z")};
    QRegularExpression key{QStringLiteral("\\A[A-Za-z0-9_.@-]{1,64}\\z")};
    QRegularExpression hex64{QStringLiteral("\\A[a-f0-9]{64}\\z")};

    Patterns() {
        // Compiled here, so that concurrent matches only read them.
        payload.optimize();
        key.optimize();
        hex64.optimize();
    }
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

bool matches(const QRegularExpression& pattern, const QString& text) {
    return pattern.match(text).hasMatch();
}

// A JSON number that is a whole number (within the range where doubles hold integers exactly), else 0.
qint64 wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return 0;
    }
    const double number = value.toDouble();
    constexpr double EXACT_LIMIT = 9007199254740992.0; // 2^53
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > EXACT_LIMIT) {
        return 0;
    }
    return qint64(number);
}

bool isPort(const QJsonValue& value) {
    const qint64 port = wholeNumber(value);
    return port >= 1 && port <= 65535;
}

bool isIpv4(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

namespace InvitationLink {

QString webPagePrefix() {
    return QStringLiteral("https://") + QLatin1String(WEB_HOST) + QStringLiteral("/connect.html#");
}

Invitation parse(const QString& link) {
    const QString prefix = QLatin1String(PREFIX);
    if (!link.startsWith(prefix) || link.size() > MAX_LENGTH) {
        return {};
    }
    const QString payload = link.mid(prefix.size());
    if (!matches(patterns().payload, payload)) {
        return {};
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        payload.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray json = decoded ? decoded.decoded : QByteArray();
    const QJsonObject object = QJsonDocument::fromJson(json).object();

    const QString ipText = object.value(QLatin1String("ip")).toString();
    const QString mode = object.value(QLatin1String("mode")).toString();
    const QString route = object.value(QLatin1String("route")).toString();
    const QString key = object.value(QLatin1String("key")).toString();
    const QHostAddress ip(ipText);
    const bool publicIpv6Route = route == QLatin1String("public-ipv6");
    const bool hasIp6 = object.contains(QLatin1String("ip6"));
    const bool hasAlt6 = object.contains(QLatin1String("alt6"));
    const bool hasProbe = object.contains(QLatin1String("probe"));
    const bool hasRoute = object.contains(QLatin1String("route"));
    const bool frp = mode == QLatin1String("frp");
    const bool longKey = key.size() >= 12;

    if (hasProbe) {
        if (wholeNumber(object.value(QLatin1String("probe"))) != 1 || !frp || !longKey || !isIpv4(ip) ||
            !isPublicIpv4(ip) || (!hasAlt6 && route != QLatin1String("public-ipv4"))) {
            return {};
        }
    }
    if (hasAlt6) {
        const QJsonValue alt6Value = object.value(QLatin1String("alt6"));
        const QJsonObject alt6 = alt6Value.toObject();
        if (hasIp6 || hasRoute || !hasProbe || !alt6Value.isObject() || alt6.size() != 3 ||
            !isPublicGlobalIpv6(alt6.value(QLatin1String("ip")).toString()) ||
            !isPort(alt6.value(QLatin1String("tcp"))) || !isPort(alt6.value(QLatin1String("udp")))) {
            return {};
        }
    }
    if ((publicIpv6Route || hasIp6) && (!frp || !longKey)) {
        return {};
    }
    if (hasIp6 && (route != QLatin1String("public-ipv4") ||
                   !isPublicGlobalIpv6(object.value(QLatin1String("ip6")).toString()))) {
        return {};
    }
    if (wholeNumber(object.value(QLatin1String("v"))) != 1) {
        return {};
    }
    if (mode != QLatin1String("lan") && !frp) {
        return {};
    }
    if (publicIpv6Route ? !isPublicGlobalIpv6(ipText) : !isIpv4(ip)) {
        return {};
    }
    if (ip.toString() != ipText || ip.isMulticast() || ip == QHostAddress(QHostAddress::AnyIPv4) ||
        ip == QHostAddress(QHostAddress::Broadcast)) {
        return {};
    }
    if (!matches(patterns().key, key)) {
        return {};
    }
    if (!isPort(object.value(QLatin1String("tcp"))) || !isPort(object.value(QLatin1String("udp")))) {
        return {};
    }
    Invitation invitation = object.toVariantMap();
    if (object.contains(QLatin1String("pair")) || object.contains(QLatin1String("cert"))) {
        if (!matches(patterns().hex64, object.value(QLatin1String("pair")).toString()) ||
            !matches(patterns().hex64, object.value(QLatin1String("cert")).toString())) {
            return {};
        }
    }
    return invitation;
}

} // namespace InvitationLink
