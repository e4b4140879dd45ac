/*
 * Starts the servers and the relay that the namespace tests probe, turns path maps into
 * invitations and links, and sorts recorded signals by address family. A server has to be started
 * first, because the relay and the path maps are built from its ports.
 */
#include "PublicPeers.h"

#include "InvitationLink.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace facadetest {

bool publicNamespace() {
    return qgetenv("TW_PUBLIC_NETNS") == "1";
}

std::unique_ptr<tunnelserver::TunnelTestServer>
startServer(const QString& address, tunnelserver::ServerOptions options, const std::string& password) {
    options.address = address.toStdString();
    // The second UDP address is of the other family: a server on SERVER6 gets SERVER4, one on
    // SERVER4 gets SERVER6.
    options.udpOtherAddress = (address == SERVER6 ? SERVER4 : SERVER6).toStdString();
    options.password = password;
    auto server = std::make_unique<tunnelserver::TunnelTestServer>(options);
    std::string error;
    // A failed start is recorded but does not end the function, so the caller still receives the
    // object.
    EXPECT_TRUE(server->start(&error)) << error;
    return server;
}

std::unique_ptr<tunnelserver::ForwardingRelay> startRelay(const tunnelserver::TunnelTestServer& server) {
    tunnelserver::RelayOptions options;
    options.address = RELAY4.toStdString();
    options.targetAddress = SERVER4.toStdString();
    options.tcpTarget = server.port();
    options.udpTarget = server.udpPort();
    return std::make_unique<tunnelserver::ForwardingRelay>(options);
}

QVariantMap path(const QString& ip, int tcp, int udp) {
    return {{QStringLiteral("ip"), ip}, {QStringLiteral("tcp"), tcp}, {QStringLiteral("udp"), udp}};
}

QVariantMap invitation(const QVariantMap& ipv4, const QString& key) {
    QVariantMap map = ipv4;
    // insert replaces, so a "v", "mode" or "key" already in the path map is overwritten.
    map.insert(QStringLiteral("v"), 1);
    map.insert(QStringLiteral("mode"), QStringLiteral("frp"));
    map.insert(QStringLiteral("key"), key);
    return map;
}

QString linkOf(const QVariantMap& invitation) {
    const QByteArray json =
        QJsonDocument(QJsonObject::fromVariantMap(invitation)).toJson(QJsonDocument::Compact);
    // The URL alphabet without padding keeps "+", "/" and "=" out of the link.
    return QLatin1String(InvitationLink::PREFIX) +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

PathResults pathResults(const QSignalSpy& spy) {
    PathResults results;
    // Counts every emission, so two IPv4 results and one IPv6 result give 3 while only the later
    // IPv4 map is kept.
    results.count = int(spy.count());
    for (const QList<QVariant>& arguments : spy) {
        if (arguments.at(0).toBool()) {
            results.hasIpv6 = true;
            results.ipv6 = arguments.at(1).toMap();
        } else {
            results.hasIpv4 = true;
            results.ipv4 = arguments.at(1).toMap();
        }
    }
    return results;
}

} // namespace facadetest
