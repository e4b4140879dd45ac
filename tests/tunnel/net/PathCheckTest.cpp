// TarnetTunnel's path checks against our tunnel server and the forwarding relay on public-looking
// addresses of the test's own namespace: the results of whole and partial probes, the invalid shapes,
// and that abandoned checks emit nothing.
#include "PublicPeers.h"
#include "TarnetTunnel.h"
#include "TunnelTestEnvironment.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>

using namespace facadetest;

namespace {

// Longer than the 2600 ms a probe may take, for results that must not come.
constexpr int PAST_THE_TIMEOUT_MS = 4000;

void expectProbed(const QVariantMap& result, bool tcpOk, int received, bool checked) {
    EXPECT_EQ(result.value(QStringLiteral("tcpOk")).toBool(), tcpOk);
    EXPECT_EQ(result.value(QStringLiteral("received")).toInt(), received);
    EXPECT_EQ(result.value(QStringLiteral("udpOk")).toBool(), received > 0);
    EXPECT_EQ(result.value(QStringLiteral("checked")).toBool(), checked);
    EXPECT_EQ(result.value(QStringLiteral("ready")).toBool(), tcpOk && (!checked || received > 0));
    const int ms = result.value(QStringLiteral("ms")).toInt();
    if (received == 0) {
        EXPECT_EQ(ms, -1);
    } else {
        EXPECT_GE(ms, 0);
    }
}

QVariantMap probedIpv4(const tunnelserver::TunnelTestServer& server) {
    QVariantMap map = invitation(path(SERVER4, server.port(), server.udpPort()));
    map.insert(QStringLiteral("probe"), 1);
    map.insert(QStringLiteral("route"), QStringLiteral("public-ipv4"));
    return map;
}

} // namespace

// The FRP relay's IPv4 route of an alt6 invitation and its IPv6 server: both halves pass on both, and
// the whole answer ends the check; a relay that drops UDP leaves TCP passing and no answer.
TEST(TarnetTunnelPathChecks, RelayRouteAndIpv6ServerPassWholly) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    auto server4 = startServer(SERVER4);
    auto server6 = startServer(SERVER6);
    auto relay = startRelay(*server4);
    QVariantMap offered = invitation(path(RELAY4, relay->tcpPort(), relay->udpPort()));
    offered.insert(QStringLiteral("probe"), 1);
    offered.insert(QStringLiteral("alt6"), path(SERVER6, server6->port(), server6->udpPort()));
    TarnetTunnel tunnel;
    ASSERT_FALSE(tunnel.parseInvitation(linkOf(offered)).isEmpty());

    QSignalSpy spy(&tunnel, &TarnetTunnel::pathChecked);
    tunnel.checkPaths(offered);
    ASSERT_TRUE(waitFor([&] { return spy.count() == 2; }));
    PathResults results = pathResults(spy);
    expectProbed(results.ipv4, true, 3, true);
    expectProbed(results.ipv6, true, 3, true);
    EXPECT_EQ(server4->pathChecksAnswered(), 3);
    EXPECT_EQ(server6->pathChecksAnswered(), 3);
    EXPECT_GE(relay->datagramsForwarded(), 6u);

    relay->setUdpDropShare(1.0);
    spy.clear();
    tunnel.checkPaths(offered);
    ASSERT_TRUE(waitFor([&] { return spy.count() == 2; }));
    results = pathResults(spy);
    expectProbed(results.ipv4, true, 0, true);
    expectProbed(results.ipv6, true, 3, true);
}

// ip6 without probe: the IPv4 path gets its TCP half only, the IPv6 path both halves (its UDP port is
// the server's, its TCP port has no listener on the IPv6 address).
TEST(TarnetTunnelPathChecks, Ip6WithoutProbeChecksIpv4ByTcpOnly) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    auto server = startServer(SERVER4);
    QVariantMap offered = invitation(path(SERVER4, server->port(), server->udpPort()));
    offered.insert(QStringLiteral("route"), QStringLiteral("public-ipv4"));
    offered.insert(QStringLiteral("ip6"), SERVER6);
    TarnetTunnel tunnel;
    ASSERT_FALSE(tunnel.parseInvitation(linkOf(offered)).isEmpty());
    QSignalSpy spy(&tunnel, &TarnetTunnel::pathChecked);
    tunnel.checkPaths(offered);
    ASSERT_TRUE(waitFor([&] { return spy.count() == 2; }));
    const PathResults results = pathResults(spy);
    expectProbed(results.ipv4, true, 0, false);
    expectProbed(results.ipv6, false, 3, true);
    EXPECT_EQ(server->pathChecksAnswered(), 3);
}

// One server per fault, all checked at once by facades of their own.
TEST(TarnetTunnelPathChecks, ServerFaultsShowInTheResult) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    struct Row {
        const char* name;
        tunnelserver::ConnectionScript script;
        tunnelserver::UdpFaults faults;
        std::string password;
        bool tcpOk;
        int received;
    };
    std::vector<Row> rows(5);
    rows[0] = {"zero nonce", {}, {}, KEY.toStdString(), false, 3};
    rows[0].script.zeroNonce = true;
    rows[1] = {"other head", {}, {}, KEY.toStdString(), false, 3};
    rows[1].script.nonceAnnouncedLength = 8;
    rows[2] = {"wrong key", {}, {}, "another-key-123", true, 0};
    rows[3] = {"two answers", {}, {}, KEY.toStdString(), true, 2};
    rows[3].faults.pathCheckAnswerLimit = 2;
    rows[4] = {"answers from another port", {}, {}, KEY.toStdString(), true, 0};
    rows[4].faults.answerFromOtherPort = true;

    std::vector<std::unique_ptr<tunnelserver::TunnelTestServer>> servers;
    std::vector<std::unique_ptr<TarnetTunnel>> tunnels;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const Row& row : rows) {
        tunnelserver::ServerOptions options;
        options.scripts = {row.script};
        servers.push_back(startServer(SERVER4, options, row.password));
        servers.back()->setUdpFaults(row.faults);
        tunnels.push_back(std::make_unique<TarnetTunnel>());
        spies.push_back(std::make_unique<QSignalSpy>(tunnels.back().get(), &TarnetTunnel::pathChecked));
        tunnels.back()->checkPaths(probedIpv4(*servers.back()));
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(spies.begin(), spies.end(), [](const auto& spy) { return spy->count() == 1; });
    }));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const PathResults results = pathResults(*spies[i]);
        ASSERT_TRUE(results.hasIpv4);
        expectProbed(results.ipv4, rows[i].tcpOk, rows[i].received, true);
    }
    EXPECT_EQ(servers[2]->pathChecksRefused(), 3);
    EXPECT_EQ(servers[4]->pathChecksAnswered(), 3);
}

// Invalid paths are reported before checkPaths returns and are never probed.
TEST(TarnetTunnelPathChecks, InvalidPathsAreReportedAtOnce) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    auto server = startServer(SERVER4);
    TarnetTunnel tunnel;
    QSignalSpy spy(&tunnel, &TarnetTunnel::pathChecked);
    const QVariantMap invalid{{QStringLiteral("ready"), false}, {QStringLiteral("invalid"), true}};

    QVariantMap privateAddress = probedIpv4(*server);
    privateAddress.insert(QStringLiteral("ip"), QStringLiteral("192.168.1.10"));
    tunnel.checkPaths(privateAddress);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
    EXPECT_EQ(spy.at(0).at(1).toMap(), invalid);

    spy.clear();
    QVariantMap shortKey = probedIpv4(*server);
    shortKey.remove(QStringLiteral("route"));
    shortKey.insert(QStringLiteral("key"), QStringLiteral("elevenchars"));
    shortKey.insert(QStringLiteral("alt6"), path(SERVER6, server->port(), server->udpPort()));
    tunnel.checkPaths(shortKey);
    ASSERT_EQ(spy.count(), 2);
    const PathResults results = pathResults(spy);
    EXPECT_EQ(results.ipv4, invalid);
    EXPECT_EQ(results.ipv6, invalid);

    spy.clear();
    QVariantMap badPort = probedIpv4(*server);
    badPort.insert(QStringLiteral("udp"), 65536);
    tunnel.checkPaths(badPort);
    ASSERT_EQ(spy.count(), 1);
    QTest::qWait(PAST_THE_TIMEOUT_MS);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(server->pathChecksAnswered() + server->pathChecksRefused(), 0);
    EXPECT_EQ(server->connections(), 0);
}

// A cancelled check and a superseded one emit nothing; the latest check alone reports.
TEST(TarnetTunnelPathChecks, AbandonedChecksEmitNothing) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    auto server = startServer(SERVER4);
    TarnetTunnel tunnel;
    QSignalSpy spy(&tunnel, &TarnetTunnel::pathChecked);

    tunnel.checkPaths(probedIpv4(*server));
    tunnel.cancelPathChecks();
    QTest::qWait(PAST_THE_TIMEOUT_MS);
    EXPECT_EQ(spy.count(), 0);

    QVariantMap silent = probedIpv4(*server);
    silent.insert(QStringLiteral("tcp"), 9); // nothing listens there: a failed result after 2600 ms
    tunnel.checkPaths(silent);
    tunnel.checkPaths(probedIpv4(*server));
    ASSERT_TRUE(waitFor([&] { return spy.count() >= 1; }));
    QTest::qWait(PAST_THE_TIMEOUT_MS);
    ASSERT_EQ(spy.count(), 1);
    expectProbed(pathResults(spy).ipv4, true, 3, true);
}
