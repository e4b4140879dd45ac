// Tunnel datagrams against the tunnel server's double: the receive path's checks and replay windows, the
// probe and fallback machine with its frames, the size limit, redundant copies and an IPv6 server.
#include "TunnelUdpTestRig.h"

#include "platform/TunnelClock.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tunneltest;
using tunnelserver::datagramBytes;

namespace {

bool hasEvent(const TarnetTunnelCore& core, const std::string& message) {
    return core.telemetry_json().find("\"" + message + "\"") != std::string::npos;
}

uint64_t telemetryNumber(const TarnetTunnelCore& core, const std::string& member) {
    return std::stoull(jsonValue(core.telemetry_json(), member));
}

TEST(TunnelDatagrams, ApplicationDatagramsCrossAsDatagramsAndConfirmThePath) {
    UdpRig u(100);
    u.rig.startAndWaitUp();
    UdpApp app = u.app();
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "hello")) << LogLines::dump();
    EXPECT_TRUE(eventually([&] { return u.rig.core.udp_direct_ok(); }));
    EXPECT_FALSE(u.rig.core.udp_via_tcp());
    // The core counts a datagram once it has handed it on, so its counts may follow what the peers saw.
    EXPECT_TRUE(eventually([&] {
        TunnelStatus s = u.rig.core.status();
        return s.udp_packets_up == 1u && s.udp_packets_down == 1u;
    }));
    std::vector<tunnelserver::UdpSeen> seen = u.rig.server->udpData();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].flowId, 1);
    EXPECT_EQ(seen[0].localPort, CONTROL_PORT);
    EXPECT_FALSE(seen[0].viaTcp);
    // The server counts an answer once it has sent it, so the count may follow the answer's arrival.
    EXPECT_TRUE(u.rig.server->waitFor([&] { return u.rig.server->udpAnswersDirect() == 1; }));
    EXPECT_EQ(jsonValue(u.rig.core.telemetry_json(), "transport"), "\"udp\"");
    // The echo's answer alone confirms the path; the acknowledgements follow.
    EXPECT_TRUE(eventually([&] { return telemetryNumber(u.rig.core, "udp_probe_ack") >= 1; }));
    EXPECT_TRUE(LogLines::waitFor("客户端：本机 UDP 监听 " + u.addresses.listen + ":47998"));
}

// Datagrams that the test signs with the session key, sent from the server's socket to the client.
TEST(TunnelDatagrams, ReceivePathChecksTagSessionAndReplayWindowPerStream) {
    UdpRig u(101);
    u.rig.startAndWaitUp();
    UdpApp app = u.app();
    // A flow on the port without a target, so that only the test's datagrams come back to it.
    ASSERT_TRUE(app.send(u.addresses.listen, AUDIO_PORT, {1}));
    ASSERT_TRUE(u.rig.server->waitFor([&] { return u.rig.server->udpData().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return u.rig.server->clientUdpKnown(); }));
    tunnelserver::SessionKey key = u.rig.server->sessionKey();
    tunnelserver::SessionKey otherKey = key;
    otherKey[0] ^= 0x5a;

    struct Case {
        const char* name;
        uint16_t flow;
        uint32_t counter;
        std::vector<uint8_t> payload;
        bool sign;
        const tunnelserver::SessionKey* key;
        bool delivered;
        uint64_t duplicates; // udp_duplicate_received after the case
        uint64_t dropped;    // udp_local_dropped after the case
        uint64_t rejected;   // udp_auth_rejected after the case
        uint64_t received;   // udp_data_received after the case
    };
    const std::vector<Case> cases = {
        {"empty datagram", 1, 100, {}, true, &key, true, 0, 0, 0, 1},
        {"older in window", 1, 99, {9}, true, &key, true, 0, 0, 0, 2},
        {"repeat of 100", 1, 100, {9}, true, &key, false, 1, 0, 0, 2},
        {"64 below", 1, 36, {9}, true, &key, false, 1, 1, 0, 2},
        {"37", 1, 37, {3, 7}, true, &key, true, 1, 1, 0, 3},
        {"37 again", 1, 37, {3, 7}, true, &key, false, 2, 1, 0, 3},
        {"far ahead", 1, 1100, {1}, true, &key, true, 2, 1, 0, 4},
        {"64 below the new highest", 1, 1036, {1}, true, &key, false, 2, 2, 0, 4},
        {"unknown flow", 77, 5, {5}, true, &key, false, 2, 2, 0, 5},
        {"bad tag", 1, 2000, {1}, false, &key, false, 2, 3, 1, 5},
        {"wrong session id", 1, 2001, {1}, true, &otherKey, false, 2, 4, 1, 5},
        {"another stream's window", 77, 100, {1}, true, &key, false, 2, 4, 1, 6},
    };
    uint64_t packetsDown = u.rig.core.status().udp_packets_down;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u.rig.server->sendDatagramToClient(
            datagramBytes(*c.key, tunnelserver::UDP_DATA, c.flow, c.counter, c.payload, c.sign));
        ASSERT_TRUE(eventually([&] {
            TunnelStatus s = u.rig.core.status();
            return s.udp_duplicate_received == c.duplicates && s.udp_local_dropped == c.dropped &&
                   telemetryNumber(u.rig.core, "udp_data_received") == c.received;
        })) << u.rig.core.telemetry_json();
        EXPECT_EQ(telemetryNumber(u.rig.core, "udp_auth_rejected"), c.rejected);
        packetsDown += c.delivered ? 1 : 0;
        EXPECT_TRUE(eventually([&] { return u.rig.core.status().udp_packets_down == packetsDown; }));
        std::vector<uint8_t> got;
        uint16_t from = 0;
        bool came = app.receive(&got, &from, c.delivered ? 30000 : 0);
        EXPECT_EQ(came, c.delivered);
        if (came) {
            EXPECT_EQ(got, c.payload);
            EXPECT_EQ(from, AUDIO_PORT);
        }
    }
    EXPECT_TRUE(u.rig.core.udp_direct_ok());
    EXPECT_TRUE(eventually([&] { return hasEvent(u.rig.core, "UDP 认证拒绝 1 次"); }));
}

TEST(TunnelDatagrams, WithoutAcksFallsBackToFramesAndReturnsAfterThreeAcks) {
    UdpRig u(102);
    tunnelserver::UdpFaults faults;
    faults.dropAcks = true;
    u.rig.start();
    u.rig.server->setUdpFaults(faults);
    ASSERT_TRUE(u.rig.waitUp());
    ASSERT_TRUE(LogLines::waitFor("UDP 回程暂时没有应答，先走 TCP 兜底"));
    EXPECT_TRUE(u.rig.core.udp_via_tcp());
    EXPECT_FALSE(u.rig.core.udp_direct_ok());
    // Probes every 500 ms while unconfirmed: five or more in the 2.5 s before the fallback.
    EXPECT_GE(u.rig.server->probesSeen(), 5);
    EXPECT_TRUE(hasEvent(u.rig.core, "UDP 回程探测开始"));
    EXPECT_TRUE(hasEvent(u.rig.core, "UDP 回程未应答，已切换 TCP 兜底"));
    EXPECT_EQ(jsonValue(u.rig.core.telemetry_json(), "transport"), "\"tcp_fallback\"");

    UdpApp app = u.app();
    UdpApp video = u.app(1);
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "through frames"));
    ASSERT_TRUE(u.roundTrip(video, VIDEO_PORT, "and back"));
    std::vector<tunnelserver::UdpSeen> seen = u.rig.server->udpData();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].viaTcp && seen[1].viaTcp);
    EXPECT_TRUE(u.rig.server->waitFor([&] { return u.rig.server->udpAnswersViaTcp() == 2; }));

    int acksBefore = u.rig.server->acksSent();
    u.rig.server->setUdpFaults({});
    ASSERT_TRUE(LogLines::waitFor("UDP recovered after three authenticated ACKs"));
    EXPECT_GE(u.rig.server->acksSent() - acksBefore, 3);
    EXPECT_FALSE(u.rig.core.udp_via_tcp());
    EXPECT_TRUE(u.rig.core.udp_direct_ok());
    EXPECT_TRUE(hasEvent(u.rig.core, "UDP 回程已恢复，切回直连"));
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "direct again"));
    EXPECT_FALSE(u.rig.server->udpData().back().viaTcp);
}

TEST(TunnelDatagrams, ForcedFallbackStartsInFramesAndReturnsAfterThreeAcks) {
    setenv("TARNET_FORCE_TCP_UDP", "", 1);
    UdpRig u(103);
    u.rig.startAndWaitUp();
    EXPECT_TRUE(LogLines::waitFor("客户端：TARNET_FORCE_TCP_UDP 已设置，强制使用 TCP 兜底通道"));
    UdpApp app = u.app();
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "forced"));
    EXPECT_TRUE(u.rig.server->udpData()[0].viaTcp);
    ASSERT_TRUE(LogLines::waitFor("UDP recovered after three authenticated ACKs"));
    EXPECT_FALSE(u.rig.core.udp_via_tcp());
    EXPECT_TRUE(hasEvent(u.rig.core, "UDP 回程已恢复，切回直连"));
    unsetenv("TARNET_FORCE_TCP_UDP");
}

TEST(TunnelDatagrams, AConfirmedPathSilentForEightSecondsProbesAgain) {
    UdpRig u(104);
    u.rig.startAndWaitUp();
    ASSERT_TRUE(eventually([&] { return u.rig.core.udp_direct_ok(); }));
    tunnelserver::UdpFaults faults;
    faults.dropAllToClient = true;
    u.rig.server->setUdpFaults(faults);
    advanceTunnelClock(8001);
    ASSERT_TRUE(LogLines::waitFor("提示：UDP 回程应答中断，重新探测中（期间自动用 TCP 兜底）"));
    EXPECT_FALSE(u.rig.core.udp_direct_ok());
    EXPECT_TRUE(hasEvent(u.rig.core, "UDP 回程应答中断，重新探测中"));
    EXPECT_EQ(jsonValue(u.rig.core.telemetry_json(), "transport"), "\"probing\"");
}

TEST(TunnelDatagrams, LocalDatagramsOf1450BytesGoAndLongerOnesAreDroppedAndCounted) {
    UdpRig u(105);
    u.rig.startAndWaitUp();
    UdpApp app = u.app();
    ASSERT_TRUE(app.send(u.addresses.listen, AUDIO_PORT, std::vector<uint8_t>(1451, 7)));
    ASSERT_TRUE(eventually([&] { return u.rig.core.status().udp_local_dropped == 1; }));
    ASSERT_TRUE(app.send(u.addresses.listen, AUDIO_PORT, std::vector<uint8_t>(1450, 7)));
    ASSERT_TRUE(u.rig.server->waitFor([&] { return u.rig.server->udpData().size() == 1; }));
    EXPECT_EQ(u.rig.server->udpData()[0].length, 1450u);
    EXPECT_TRUE(eventually([&] { return u.rig.core.status().udp_packets_up == 1u; }));
    EXPECT_EQ(u.rig.core.status().udp_local_dropped, 1u);
}

TEST(TunnelDatagrams, RedundantCopiesFollowTheModeAndDuplicatesAreCounted) {
    struct Mode {
        uint8_t mode;
        int copiesOfVideo;
        int copiesOfControl;
    };
    for (Mode m : {Mode{2, 1, 1}, Mode{1, 0, 1}}) {
        SCOPED_TRACE(static_cast<int>(m.mode));
        UdpRig u(106 + m.mode);
        u.rig.config.udp_redundancy = m.mode;
        u.rig.config.udp_redundancy_gap_ms = 5;
        u.rig.startAndWaitUp();
        UdpApp video = u.app(0);
        UdpApp control = u.app(1);
        ASSERT_TRUE(u.roundTrip(video, VIDEO_PORT, "video"));
        ASSERT_TRUE(u.roundTrip(control, CONTROL_PORT, "control"));
        int copies = m.copiesOfVideo + m.copiesOfControl;
        ASSERT_TRUE(eventually(
            [&] { return u.rig.core.status().udp_redundant_sent == static_cast<uint64_t>(copies); }));
        ASSERT_TRUE(u.rig.server->waitFor([&] { return u.rig.server->udpDuplicates() == copies; }));
        EXPECT_EQ(u.rig.server->udpData().size(), 2u);
        EXPECT_EQ(jsonValue(u.rig.core.telemetry_json(), "udp_redundancy"),
                  m.mode == 2 ? "\"all\"" : "\"control\"");
    }

    // The client's replay window drops the second of two equal answers.
    UdpRig u(109);
    u.rig.startAndWaitUp();
    tunnelserver::UdpFaults faults;
    faults.duplicateAnswers = true;
    u.rig.server->setUdpFaults(faults);
    UdpApp app = u.app();
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "twice"));
    ASSERT_TRUE(eventually([&] { return u.rig.core.status().udp_duplicate_received == 1; }));
    std::vector<uint8_t> extra;
    EXPECT_FALSE(app.receive(&extra, nullptr, 200));
    EXPECT_TRUE(eventually([&] { return u.rig.core.status().udp_packets_down == 1u; }));
}

// Datagrams are authenticated by session id and tag alone, not by where they come from.
TEST(TunnelDatagrams, AnswersFromAnotherSourcePortAreTaken) {
    UdpRig u(119);
    tunnelserver::UdpFaults faults;
    faults.answerFromOtherPort = true;
    u.rig.start();
    u.rig.server->setUdpFaults(faults);
    ASSERT_TRUE(u.rig.waitUp());
    ASSERT_TRUE(eventually([&] { return u.rig.core.udp_direct_ok(); }));
    UdpApp app = u.app();
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "elsewhere"));
    EXPECT_EQ(u.rig.core.status().udp_local_dropped, 0u);
}

TEST(TunnelDatagrams, AnIpv6ServerGetsDatagramsOverIpv6) {
    tunnelserver::ServerOptions options;
    options.address = "::1";
    UdpRig u(110, options);
    u.rig.config.server = "::1";
    u.rig.startAndWaitUp();
    UdpApp app = u.app();
    ASSERT_TRUE(u.roundTrip(app, CONTROL_PORT, "six")) << LogLines::dump();
    EXPECT_FALSE(u.rig.server->udpData()[0].viaTcp);
    EXPECT_TRUE(eventually([&] { return u.rig.core.udp_direct_ok(); }));
}

} // namespace
