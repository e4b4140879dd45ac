// Path classification and Wake-on-LAN against the links of the namespace that run-in-host-netns.sh
// makes: an Ethernet-like link with 198.51.100.1/24 and a tun link with 203.0.113.1/24, MTU 1400.
#include "NvComputer.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QTcpServer>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace {

const QHostAddress LAN_ADDRESS(QStringLiteral("198.51.100.1"));
const QHostAddress TUN_ADDRESS(QStringLiteral("203.0.113.1"));

// True only where the variable is exactly "1"; elsewhere the tests skip, as the two link addresses
// would not exist.
bool inHostNamespace() {
    return qEnvironmentVariable("TW_HOST_NETNS") == QLatin1String("1");
}

// Listens on the address itself with a port the system picks, so that the classification has
// something reachable to connect to. The server must stay alive until classifyNetworkPath()
// returns.
NvComputer::NetworkPathClass classify(const QHostAddress& address) {
    QTcpServer server;
    if (!server.listen(address)) {
        // ADD_FAILURE and a return value, because the ASSERT macros cannot be used in a function
        // that returns something.
        ADD_FAILURE() << "cannot listen on " << address.toString().toStdString();
        return NvComputer::NPC_UNKNOWN;
    }
    NvComputer host;
    host.activeAddress = NvHostAddress(address, server.serverPort());
    return host.classifyNetworkPath();
}

// Waits for one datagram on each receiver and returns its bytes (empty when none came).
std::vector<QByteArray> receiveOne(std::vector<std::unique_ptr<QUdpSocket>>& receivers) {
    std::vector<QByteArray> received;
    for (auto& receiver : receivers) {
        // Stays empty when nothing arrives in 30 s, yet is still appended, so that result i keeps
        // matching receiver and port i.
        QByteArray datagram;
        if (receiver->hasPendingDatagrams() || receiver->waitForReadyRead(30000)) {
            datagram.resize(qsizetype(receiver->pendingDatagramSize()));
            receiver->readDatagram(datagram.data(), datagram.size());
        }
        received.push_back(datagram);
    }
    return received;
}

// Sends one wake packet to an offline host and checks that a copy arrives on each port in `ports`.
// The expected ports depend on `hostPort`, the port of the host's stored address.
void expectWake(quint16 hostPort, const QList<quint16>& ports) {
    std::vector<std::unique_ptr<QUdpSocket>> receivers;
    for (quint16 port : ports) {
        receivers.push_back(std::make_unique<QUdpSocket>());
        // The sockets are bound before the packet goes out, since a datagram to an unbound port is
        // lost.
        ASSERT_TRUE(receivers.back()->bind(LAN_ADDRESS, port)) << port;
    }
    NvComputer host;
    host.name = QStringLiteral("Den");
    host.state = NvComputer::HS_OFFLINE;
    host.macAddress = QByteArray::fromHex("aabbccddeeff");
    host.localAddress = NvHostAddress(LAN_ADDRESS, hostPort);
    twtest::QtLogCapture::clear();
    ASSERT_TRUE(host.sendWakePacket());

    const std::vector<QByteArray> received = receiveOne(receivers);
    for (size_t i = 0; i < received.size(); i++) {
        SCOPED_TRACE(ports[qsizetype(i)]);
        // 6 leading bytes and 16 copies of the 6-byte MAC make 102; bytes 6 to 11 are the first
        // copy.
        ASSERT_EQ(received[i].size(), 102);
        EXPECT_EQ(received[i].mid(6, 6), host.macAddress);
        EXPECT_TRUE(twtest::QtLogCapture::contains(
            QStringLiteral("Sent WoL packet to Den via 198.51.100.1:%1").arg(ports[qsizetype(i)])));
    }
    EXPECT_TRUE(twtest::QtLogCapture::contains(QStringLiteral("Sent WoL packet to Den via 255.255.255.255:9")))
        << twtest::QtLogCapture::text().toStdString();
    EXPECT_TRUE(
        twtest::QtLogCapture::contains(QStringLiteral("Sent WoL packet to Den via 198.51.100.255:47009")));
}

} // namespace

TEST(HostNetnsTest, LinksClassify) {
    if (!inHostNamespace()) {
        GTEST_SKIP() << "needs the host test namespace (root)";
    }
    EXPECT_EQ(classify(LAN_ADDRESS), NvComputer::NPC_LAN);
    EXPECT_EQ(classify(TUN_ADDRESS), NvComputer::NPC_VPN);
}

TEST(HostNetnsTest, WakePacketReachesEveryPort) {
    if (!inHostNamespace()) {
        GTEST_SKIP() << "needs the host test namespace (root)";
    }
    // 9 and 47009 are fixed; the others are 47989 plus 9, 10, 11, 13 and 21.
    expectWake(47989, {9, 47009, 47998, 47999, 48000, 48002, 48010});
}

TEST(HostNetnsTest, WakePortsFollowTheHostsBasePort) {
    if (!inHostNamespace()) {
        GTEST_SKIP() << "needs the host test namespace (root)";
    }
    // The same offsets from 48000: 48009, 48010, 48011, 48013 and 48021, while 9 and 47009 stay.
    expectWake(48000, {9, 47009, 48009, 48010, 48011, 48013, 48021});
}
