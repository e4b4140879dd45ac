/*
 * Checks how a host's network path is classified and how wake packets are built and aimed. The
 * decision functions are fed hand-made interface descriptions and address lists, so their tables
 * need no real links. NvComputer itself is then run against loopback listeners and closed ports,
 * with the captured log showing which branch it took. The log is shared, so a test clears it
 * before the call whose messages it checks.
 */
#include "HostApiTestSupport.h"
#include "HostNetworkDecisions.h"
#include "NvComputer.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QTcpServer>

using twtest::QtLogCapture;

TEST(NetworkPathDecisionTest, DecisionTable) {
    const QHostAddress host(QStringLiteral("192.168.1.20"));
    const QHostAddress local(QStringLiteral("192.168.1.5"));
    // `prepare` is a plain function pointer, so the lambdas in the table cannot capture anything.
    struct Case {
        const char* what;
        void (*prepare)(PathInterfaceDescription&);
        PathDecision expected;
    };
    // Each row changes at most one field of the plain LAN description built in the loop, so a
    // wrong answer points at that field. The near misses matter as much as the hits: MTU 0 and
    // 1500 stay LAN while 1400 is a VPN, and the name matches are case-sensitive ("IFTYPE53_" and
    // "corp vpn" stay LAN).
    const Case cases[] = {
        {"plain LAN", [](PathInterfaceDescription&) {}, PathDecision::Lan},
        {"virtual", [](PathInterfaceDescription& d) { d.type = QNetworkInterface::Virtual; },
         PathDecision::Vpn},
        {"ppp", [](PathInterfaceDescription& d) { d.type = QNetworkInterface::Ppp; }, PathDecision::Vpn},
        {"MTU 1400", [](PathInterfaceDescription& d) { d.mtu = 1400; }, PathDecision::Vpn},
        {"MTU 0", [](PathInterfaceDescription& d) { d.mtu = 0; }, PathDecision::Lan},
        {"MTU 1500", [](PathInterfaceDescription& d) { d.mtu = 1500; }, PathDecision::Lan},
        {"point-to-point", [](PathInterfaceDescription& d) { d.pointToPoint = true; }, PathDecision::Vpn},
        {"iftype53_", [](PathInterfaceDescription& d) { d.name = QStringLiteral("iftype53_x"); },
         PathDecision::Vpn},
        {"iftype131_", [](PathInterfaceDescription& d) { d.name = QStringLiteral("iftype131_0"); },
         PathDecision::Vpn},
        {"IFTYPE53_", [](PathInterfaceDescription& d) { d.name = QStringLiteral("IFTYPE53_x"); },
         PathDecision::Lan},
        {"00:ff MAC",
         [](PathInterfaceDescription& d) { d.hardwareAddress = QStringLiteral("00:ff:12:34:56:78"); },
         PathDecision::Vpn},
        {"ZeroTier",
         [](PathInterfaceDescription& d) { d.humanReadableName = QStringLiteral("ZeroTier One"); },
         PathDecision::Vpn},
        {"Corp VPN", [](PathInterfaceDescription& d) { d.humanReadableName = QStringLiteral("Corp VPN"); },
         PathDecision::Vpn},
        {"corp vpn", [](PathInterfaceDescription& d) { d.humanReadableName = QStringLiteral("corp vpn"); },
         PathDecision::Lan},
        {"prefix -1", [](PathInterfaceDescription& d) { d.prefixLength = -1; }, PathDecision::Unknown},
        {"outside subnet",
         [](PathInterfaceDescription& d) { d.hostAddress = QHostAddress(QStringLiteral("192.168.2.20")); },
         PathDecision::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathInterfaceDescription description;
        description.type = QNetworkInterface::Ethernet;
        description.mtu = 1500;
        description.name = QStringLiteral("eth0");
        description.humanReadableName = QStringLiteral("eth0");
        description.hardwareAddress = QStringLiteral("52:54:00:12:34:56");
        description.prefixLength = 24;
        description.localAddress = local;
        description.hostAddress = host;
        c.prepare(description);
        EXPECT_EQ(decideNetworkPath(description), c.expected);
    }
}

TEST(NetworkPathTest, LoopbackHostIsLan) {
    // Has to keep listening during the call: with nothing on the port the answer would be unknown,
    // as the next test shows.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(QString::fromStdString(twtest::testLoopbackAddress()))));
    NvComputer host;
    host.activeAddress = NvHostAddress(server.serverAddress(), server.serverPort());
    QtLogCapture::clear();
    EXPECT_EQ(host.classifyNetworkPath(), NvComputer::NPC_LAN);
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Found matching interface:")));
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Interface Type:")));
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Interface MTU:")));
}

TEST(NetworkPathTest, UnreachableOrEmptyAddressIsUnknown) {
    // A fresh record has an empty active address, which gives unknown.
    NvComputer host;
    EXPECT_EQ(host.classifyNetworkPath(), NvComputer::NPC_UNKNOWN);

    // Gets a port that refuses connections: the system picks a free one, its number is kept, and
    // the server closes at the end of the block.
    quint16 closedPort = 0;
    const QHostAddress address(QString::fromStdString(twtest::testLoopbackAddress()));
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(address));
        closedPort = server.serverPort();
    }
    host.activeAddress = NvHostAddress(address, closedPort);
    QtLogCapture::clear();
    EXPECT_EQ(host.classifyNetworkPath(), NvComputer::NPC_UNKNOWN);
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Unable to check for reachability within 3 seconds")));
}

TEST(WakeOnLanTest, PacketTargetsAndPorts) {
    const QByteArray mac = QByteArray::fromHex("aabbccddeeff");
    const QByteArray packet = buildWakePacket(mac);
    // 6 bytes of 0xFF and 16 copies of the 6-byte MAC: 6 + 96 = 102.
    ASSERT_EQ(packet.size(), 102);
    EXPECT_EQ(packet.left(6), QByteArray(6, char(0xFF)));
    EXPECT_EQ(packet.mid(6), mac.repeated(16));

    const QList<NvHostAddress> addresses = {NvHostAddress(QStringLiteral("192.168.1.20"), 47989),
                                            NvHostAddress(QStringLiteral("den.example"), 48000)};
    QHostAddress scoped(QStringLiteral("fe80::1"));
    scoped.setScopeId(QStringLiteral("eth0"));
    const QList<QList<WakeInterfaceEntry>> interfaces = {
        {{QHostAddress(QStringLiteral("198.51.100.1")), QHostAddress(QStringLiteral("198.51.100.255"))},
         {scoped, QHostAddress()}},
        {{QHostAddress(QStringLiteral("203.0.113.1")), QHostAddress()}},
    };
    const WakeTargets targets = collectWakeTargets(addresses, interfaces);
    const QMap<QString, quint16> expected = {{QStringLiteral("192.168.1.20"), 47989},
                                             {QStringLiteral("den.example"), 48000},
                                             {QStringLiteral("255.255.255.255"), 0},
                                             {QStringLiteral("198.51.100.255"), 0},
                                             {QStringLiteral("ff02::1%eth0"), 0}};
    EXPECT_EQ(targets.targets, expected);
    EXPECT_EQ(targets.hostPorts, (std::set<quint16>{47989, 48000}));

    // The two fixed ports, then the base plus 9, 10, 11, 13 and 21: 47989 + 9 = 47998, up to 47989
    // + 21 = 48010.
    EXPECT_EQ(wakePorts(47989, targets.hostPorts),
              (QList<quint16>{9, 47009, 47998, 47999, 48000, 48002, 48010}));
    EXPECT_EQ(wakePorts(48000, targets.hostPorts),
              (QList<quint16>{9, 47009, 48009, 48010, 48011, 48013, 48021}));
    // For port 0 the offsets are applied to every host port in ascending order, after one pair of
    // fixed ports. 48010 comes up twice, as 47989 + 21 and 48000 + 10, and both stay in the list.
    EXPECT_EQ(wakePorts(0, targets.hostPorts), (QList<quint16>{9, 47009, 47998, 47999, 48000, 48002, 48010,
                                                               48009, 48010, 48011, 48013, 48021}));
    // A low base shows the plain sums: 1 + 9 = 10 up to 1 + 21 = 22. The empty set plays no part
    // when the port is not 0.
    EXPECT_EQ(wakePorts(1, {}), (QList<quint16>{9, 47009, 10, 11, 12, 14, 22}));
}

TEST(WakeOnLanTest, OnlineHostOrNoMacSendsNothing) {
    NvComputer host;
    host.name = QStringLiteral("Den");
    host.macAddress = QByteArray::fromHex("aabbccddeeff");
    host.state = NvComputer::HS_ONLINE;
    QtLogCapture::clear();
    // An online host counts as success although nothing is sent; only the missing MAC below is a
    // failure.
    EXPECT_TRUE(host.sendWakePacket());
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("is already online")));

    host.state = NvComputer::HS_OFFLINE;
    host.macAddress.clear();
    EXPECT_FALSE(host.sendWakePacket());
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("has no MAC address stored")));
    // The log has not been cleared since the first call, so this covers both calls.
    EXPECT_FALSE(QtLogCapture::contains(QStringLiteral("Sent WoL packet")));
}
