// Local UDP flows: one flow per application address and port, answers from the socket that first heard
// it, idle expiry, flows across a reconnect, and a held local port.
#include "TunnelUdpTestRig.h"

#include "platform/TunnelClock.h"

#include <gtest/gtest.h>

using namespace tunneltest;

namespace {

TEST(TunnelUdpFlows, OneSocketSendingToTwoPortsIsOneFlowAnsweredFromItsFirstPort) {
    UdpRig u(111);
    u.rig.startAndWaitUp();
    UdpApp app = u.app();
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "first"));
    ASSERT_TRUE(app.send(u.addresses.listen, VIDEO_PORT, {'v'}));
    std::vector<uint8_t> back;
    uint16_t from = 0;
    ASSERT_TRUE(app.receive(&back, &from));
    EXPECT_EQ(back, std::vector<uint8_t>{'v'});
    EXPECT_EQ(from, CONTROL_PORT);
    std::vector<tunnelserver::UdpSeen> seen = u.rig.server->udpData();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].flowId, 1);
    EXPECT_EQ(seen[1].flowId, 1);
    EXPECT_EQ(seen[1].localPort, VIDEO_PORT);
    EXPECT_TRUE(eventually([&] { return u.rig.core.status().active_udp_flows == 1; }));
    EXPECT_EQ(LogLines::count("客户端：新 UDP 流 #1（本地端口 47999）"), 1);
}

// (a, p) and (b, p ^ 0x100) with a and b differing only in bit 0 of the last byte give one number when the
// address is read little-endian and XORed with the port shifted by 16; they are still two applications.
TEST(TunnelUdpFlows, ApplicationsWhoseAddressAndPortFoldToOneNumberAreTwoFlows) {
    UdpRig u(112);
    u.rig.startAndWaitUp();
    UdpApp first = u.app(0);
    uint16_t port = twtest::localPort(first.socket.get());
    UdpApp second = u.app(1, static_cast<uint16_t>(port ^ 0x100));
    ASSERT_TRUE(u.roundTrip(first, CONTROL_PORT, "from the first"));
    ASSERT_TRUE(u.roundTrip(second, CONTROL_PORT, "from the second"));
    ASSERT_TRUE(u.roundTrip(first, CONTROL_PORT, "first again"));
    std::vector<tunnelserver::UdpSeen> seen = u.rig.server->udpData();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].flowId, 1);
    EXPECT_EQ(seen[1].flowId, 2);
    EXPECT_EQ(seen[2].flowId, 1);
    EXPECT_TRUE(eventually([&] { return u.rig.core.status().active_udp_flows == 2; }));
}

TEST(TunnelUdpFlows, AFlowSilentFor120SecondsIsGoneAfterTheNextScan) {
    UdpRig u(113);
    u.rig.startAndWaitUp();
    UdpApp app = u.app();
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "once"));
    ASSERT_TRUE(eventually([&] { return u.rig.core.status().active_udp_flows == 1; }));
    // Answers from the server alone do not keep the flow.
    tunnelserver::SessionKey key = u.rig.server->sessionKey();
    advanceTunnelClock(60000);
    u.rig.server->sendDatagramToClient(
        tunnelserver::datagramBytes(key, tunnelserver::UDP_DATA, 1, 900000, {1}));
    std::vector<uint8_t> got;
    ASSERT_TRUE(app.receive(&got));
    advanceTunnelClock(60001);
    ASSERT_TRUE(eventually([&] { return u.rig.core.status().active_udp_flows == 0; })) << LogLines::dump();
    ASSERT_TRUE(u.rig.waitUp());
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "new flow"));
    EXPECT_EQ(u.rig.server->udpData().back().flowId, 2);
}

TEST(TunnelUdpFlows, FlowsSurviveAReconnect) {
    UdpRig u(114);
    u.rig.startAndWaitUp();
    UdpApp app = u.app();
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "before"));
    u.rig.server->closeConnection();
    ASSERT_TRUE(u.rig.server->waitFor([&] { return u.rig.server->authenticated() == 2; }));
    ASSERT_TRUE(u.rig.waitUp());
    ASSERT_TRUE(eventually([&] { return u.roundTrip(app, CONTROL_PORT, "after"); }, 30000));
    EXPECT_EQ(u.rig.server->udpData().back().flowId, 1);
    EXPECT_EQ(LogLines::count("客户端：新 UDP 流"), 1);
}

TEST(TunnelUdpFlows, AHeldLocalPortFailsTheStart) {
    TestAddresses addresses = addressesFor(115);
    twtest::OwnedFd held = twtest::bindUdp(addresses.listen, VIDEO_PORT);
    TarnetTunnelCore core;
    TunnelClientConfig config;
    config.server = addresses.server;
    config.tcp_port = 1;
    config.udp_port = 1;
    config.listen_address = addresses.listen;
    config.local_tcp_ports = {STREAM_PORT};
    std::string error;
    EXPECT_FALSE(core.start_client(config, &error));
    EXPECT_EQ(error, "本机 UDP 端口绑定失败: 47998");
    EXPECT_FALSE(core.running());
    // Everything opened before was closed again: the TCP listener's port is free.
    twtest::OwnedFd listener = twtest::listenTcp(addresses.listen, STREAM_PORT);
    EXPECT_GE(listener.get(), 0);
}

} // namespace
