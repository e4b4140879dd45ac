// The tunnel through a forwarding relay in front of the server (the FRP route): the relay's ports are not
// the server's, the server sees only the relay's addresses, and the path falls back to TCP while the relay
// drops UDP and returns to direct UDP once it forwards again.
#include "ForwardingRelay.h"
#include "TunnelUdpTestRig.h"

#include "platform/TunnelClock.h"

#include <gtest/gtest.h>

using namespace tunneltest;

namespace {

TEST(TunnelRelay, ComesUpThroughTheRelayAndFallsBackWhileItDropsUdp) {
    UdpRig u(116);
    ASSERT_NO_FATAL_FAILURE(u.rig.startServer());
    tunnelserver::RelayOptions relayOptions;
    relayOptions.address = "127.71.116.9";
    relayOptions.targetAddress = u.addresses.server;
    relayOptions.tcpTarget = u.rig.server->port();
    relayOptions.udpTarget = u.rig.server->udpPort();
    tunnelserver::ForwardingRelay relay(relayOptions);
    ASSERT_NE(relay.tcpPort(), u.rig.server->port());
    ASSERT_NE(relay.udpPort(), u.rig.server->udpPort());

    TarnetTunnelCore& core = u.rig.core;
    u.rig.config.server = relayOptions.address;
    u.rig.config.tcp_port = relay.tcpPort();
    u.rig.config.udp_port = relay.udpPort();
    std::string error;
    ASSERT_TRUE(core.start_client(u.rig.config, &error)) << error;
    ASSERT_TRUE(u.rig.waitUp()) << LogLines::dump();
    ASSERT_TRUE(eventually([&] { return core.udp_direct_ok(); }));
    EXPECT_EQ(u.rig.server->clientUdpAddress(), relayOptions.address);
    UdpApp app = u.app();
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "via the relay"));
    EXPECT_FALSE(u.rig.server->udpData().back().viaTcp);

    relay.setUdpDropShare(1.0);
    advanceTunnelClock(8001);
    ASSERT_TRUE(LogLines::waitFor("UDP 回程应答中断"));
    advanceTunnelClock(2501);
    ASSERT_TRUE(eventually([&] { return core.udp_via_tcp(); }));
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "through frames"));
    EXPECT_TRUE(u.rig.server->udpData().back().viaTcp);

    relay.setUdpDropShare(0);
    ASSERT_TRUE(LogLines::waitFor("UDP recovered after three authenticated ACKs"));
    EXPECT_FALSE(core.udp_via_tcp());
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "direct again"));
    EXPECT_FALSE(u.rig.server->udpData().back().viaTcp);
    core.stop(); // before the relay goes
}

} // namespace
