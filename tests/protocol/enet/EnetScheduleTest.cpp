// Retransmission, time-out and ping schedules, on the simulated transport clock: every datagram our host
// sends is stamped with the simulated time at which it left.
#include "RawSession.h"

#include "EnetTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

using namespace enettest;

namespace {

struct Stamped {
    uint32_t offset; // simulated ms since the schedule started
    WireDatagram datagram;
};

// Services once per simulated millisecond from start to start + durationMs; stops at the first event.
// Returns the offset of that event (or durationMs) and records what the raw side received.
uint32_t runSchedule(SimulatedClock& clock, ENET_HOST* host, RawUdpPeer& raw, uint32_t start,
                     uint32_t durationMs, std::vector<Stamped>* sent, OurEvent* event, uint32_t stepMs = 1) {
    for (uint32_t offset = 0; offset <= durationMs; offset += stepMs) {
        clock.set(start + offset);
        int result = serviceOnce(host, event, 0);
        for (auto& d : raw.drain()) {
            sent->push_back({offset, std::move(d)});
        }
        if (result > 0) {
            return offset;
        }
    }
    return durationMs;
}

struct ConnectCase {
    const char* name;
    int family;
    const char* rawAddress;
    const char* connectAddress; // as our host names the raw side
    uint32_t start;             // simulated clock at the first send
    uint32_t timeoutMaximum;    // 0: the default
    uint32_t roundTripTime;     // the peer's estimate before anything was measured
    std::vector<uint32_t> sends;
    uint32_t disconnectAt;
};

class EnetConnectSchedule : public ::testing::TestWithParam<ConnectCase> {};

// An unanswered connect is resent after base, base, 2 x base, 3 x base, ... and given up when the back-off
// reaches the limit (32) after the minimum time, or at the maximum time; from the fourth send on, after
// three losses while connecting, the traffic marks are off.
TEST_P(EnetConnectSchedule, ResendsThenGivesUp) {
    const ConnectCase& c = GetParam();
    SimulatedClock clock(c.start);
    RawUdpPeer raw(c.family == AF_INET6 && std::string(c.rawAddress) == "::1" ? AF_INET6 : AF_INET,
                   c.rawAddress);
    HostPtr host = createHost(c.family, nullptr, 0);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(enetSocketSetOption(host->socket, SOCKOPT_QOS, 1), 0);
    ENET_ADDRESS address = makeAddress(c.connectAddress, raw.port());
    ENET_PEER* peer = enetHostConnect(host.get(), &address, 48, 0x1234);
    ASSERT_NE(peer, nullptr);
    enetPeerTimeout(peer, 0, 0, c.timeoutMaximum);
    peer->roundTripTime = c.roundTripTime;

    std::vector<Stamped> sent;
    OurEvent event;
    uint32_t end = runSchedule(clock, host.get(), raw, c.start, c.disconnectAt + 1000, &sent, &event);

    std::vector<uint32_t> offsets;
    for (const auto& s : sent) {
        ASSERT_EQ(s.datagram.commands.size(), 1u);
        EXPECT_EQ(s.datagram.commands[0].first(), 0x82);
        EXPECT_EQ(s.datagram.peerID, 0xFFF);
        offsets.push_back(s.offset);
    }
    EXPECT_EQ(offsets, c.sends);
    EXPECT_EQ(event.type, EVENT_DISCONNECT);
    EXPECT_EQ(event.data, 0u);
    EXPECT_EQ(end, c.disconnectAt);
    EXPECT_EQ(peer->state, PEER_DISCONNECTED);

    const int marked = (56 << 2) | 1; // control traffic class, ECT(1)
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].datagram.trafficClass, i < 3 ? marked : 0) << "send " << i;
    }
    enetSocketSetOption(host->socket, SOCKOPT_QOS, 0);
}

const std::vector<uint32_t> DEFAULT_SENDS = {0, 504, 1008, 2016, 3528, 5544};

INSTANTIATE_TEST_SUITE_P(
    Cases, EnetConnectSchedule,
    ::testing::Values(ConnectCase{"Ipv4", AF_INET, "127.0.0.1", "127.0.0.1", 1000000, 0, 500, DEFAULT_SENDS,
                                  8064},
                      ConnectCase{"Ipv6", AF_INET6, "::1", "::1", 1000000, 0, 500, DEFAULT_SENDS, 8064},
                      ConnectCase{"Ipv4Mapped", AF_INET6, "127.0.0.1", "::ffff:127.0.0.1", 1000000, 0, 500,
                                  DEFAULT_SENDS, 8064},
                      // The transport clock wraps during the schedule.
                      ConnectCase{"ClockWraps", AF_INET, "127.0.0.1", "127.0.0.1", 0xFFFFF000u, 0, 500,
                                  DEFAULT_SENDS, 8064},
                      // The base is capped at a fifth of the maximum time-out; the maximum ends it.
                      ConnectCase{"BaseCappedByMaximum",
                                  AF_INET,
                                  "127.0.0.1",
                                  "127.0.0.1",
                                  1000000,
                                  10000,
                                  3000,
                                  {0, 2000, 4000, 8000},
                                  14000}),
    [](const auto& info) { return std::string(info.param.name); });

// A connected client host whose remote side is the raw peer; the simulated clock starts at START.
class ConnectedOnSimulatedClock : public ::testing::Test {
  protected:
    static constexpr uint32_t START = 5000000;

    void SetUp() override {
        host = createHost(AF_INET, nullptr, 0);
        ASSERT_NE(host, nullptr);
        ENET_ADDRESS address = makeAddress("127.0.0.1", raw.port());
        peer = enetHostConnect(host.get(), &address, 4, 0);
        ASSERT_TRUE(acceptFromRaw(host.get(), raw, &session, 4));
    }

    // Lets 1500 simulated ms pass while the raw side acknowledges everything at once (a measured round
    // trip of 1 ms), so that the pings and bandwidth limit that follow a connect are out of the way.
    void settle() {
        for (uint32_t i = 0; i < 1500; ++i) {
            clock.advance(1);
            for (const auto& d : serviceAndCollect(host.get(), raw, nullptr)) {
                acknowledgeAll(session, d);
            }
        }
        serviceAndCollect(host.get(), raw, nullptr);
        ASSERT_TRUE(enetListEmpty(&peer->sentReliableCommands));
        ASSERT_EQ(peer->roundTripTime, 1u);
        ASSERT_EQ(peer->roundTripTimeVariance, 0u);
    }

    // Services our host once per simulated ms for ms milliseconds while the raw side acknowledges each
    // datagram delay ms after it left; onTick (the ms counted from 0) runs before each service. What our
    // host sent.
    std::vector<WireDatagram> runWithAckDelay(uint32_t ms, uint32_t delay,
                                              const std::function<void(uint32_t)>& onTick) {
        std::vector<WireDatagram> sent;
        for (uint32_t i = 0; i < ms; ++i) {
            clock.advance(1);
            while (!pendingAcks.empty() && pendingAcks.begin()->first <= clock.now()) {
                acknowledgeAll(session, pendingAcks.begin()->second);
                pendingAcks.erase(pendingAcks.begin());
            }
            if (onTick) {
                onTick(i);
            }
            for (auto& d : serviceAndCollect(host.get(), raw, nullptr)) {
                pendingAcks.emplace(clock.now() + delay, d);
                sent.push_back(std::move(d));
            }
        }
        return sent;
    }

    SimulatedClock clock{START};
    RawUdpPeer raw{AF_INET, "127.0.0.1"};
    HostPtr host;
    ENET_PEER* peer = nullptr;
    RawSession session;
    std::multimap<uint32_t, WireDatagram> pendingAcks;
};

// The control stream's settings (limit 2, 10 s minimum and maximum) with a 1 ms round trip: time-outs
// of base, base, then 2 x base (base 2 ms), thousands of sends (far past 31 attempts, where the back-off
// saturates), and the disconnect at the first check that finds 10 s passed since the first send.
TEST_F(ConnectedOnSimulatedClock, ControlStreamSettingsRetransmitUntilTenSeconds) {
    settle();
    enetPeerTimeout(peer, 2, 10000, 10000);
    ASSERT_EQ(sendBytes(peer, 0, {1, 2, 3}, PACKET_RELIABLE), 0);
    uint32_t start = clock.now();
    std::vector<Stamped> sent;
    OurEvent event;
    uint32_t end = runSchedule(clock, host.get(), raw, start, 11000, &sent, &event);

    std::vector<uint32_t> offsets;
    for (const auto& s : sent) {
        const WireCommand* data = s.datagram.find(W_RELIABLE);
        ASSERT_NE(data, nullptr) << "only the packet goes out, at offset " << s.offset;
        EXPECT_EQ(data->payload, (std::vector<uint8_t>{1, 2, 3}));
        offsets.push_back(s.offset);
    }
    std::vector<uint32_t> expected = {0, 2};
    for (uint32_t t = 4; t < 10000; t += 4) {
        expected.push_back(t);
    }
    EXPECT_EQ(offsets, expected);
    EXPECT_GT(offsets.size(), 32u);
    EXPECT_EQ(event.type, EVENT_DISCONNECT);
    EXPECT_EQ(end, 10000u);
}

// An acknowledgement of anything restarts the measure of how long the peer has been silent.
TEST_F(ConnectedOnSimulatedClock, AnAcknowledgementRestartsTheTimeOutMeasure) {
    settle();
    enetPeerTimeout(peer, 2, 10000, 10000);
    ASSERT_EQ(sendBytes(peer, 0, {1}, PACKET_RELIABLE), 0);
    ASSERT_EQ(sendBytes(peer, 1, {2}, PACKET_RELIABLE), 0);
    uint32_t start = clock.now();
    std::vector<Stamped> sent;
    OurEvent event;
    // Both packets go unanswered for 6 s; then the one on channel 1 is acknowledged.
    runSchedule(clock, host.get(), raw, start, 6000, &sent, &event);
    ASSERT_EQ(event.type, EVENT_NONE);
    ASSERT_EQ(sent.back().offset, 6000u);
    const WireDatagram& last = sent.back().datagram;
    WireBuilder ack = session.datagram(std::nullopt);
    for (const auto& c : last.commands) {
        if (c.number() == W_RELIABLE && c.channel() == 1) {
            ack.ack(1, c.reliable(), last.sentTime);
        }
    }
    session.send(ack);
    sent.clear();
    uint32_t end = runSchedule(clock, host.get(), raw, start + 6001, 11000, &sent, &event);
    EXPECT_EQ(event.type, EVENT_DISCONNECT);
    // Measured afresh from the send time of the first command that timed out after the acknowledgement
    // (the send at 6000), not from the first send at 0.
    EXPECT_EQ(6001 + end, 16000u);
}

// A round trip that jumps well past the one of the last throttle interval lowers the packet throttle, and
// the throttle drops that share of the unreliable packets (t + 1 of every 32 pass at throttle t), each
// fragmented one whole; reliable packets all go. When the round trip falls again the throttle climbs back
// and every unreliable packet goes out.
TEST_F(ConnectedOnSimulatedClock, PacketThrottleDropsUnreliablePacketsWhileTheRoundTripJumps) {
    settle();
    uint32_t reliableSent = 0;
    auto reliableEveryTenMs = [&](uint32_t ms) {
        if (ms % 10 == 0) {
            ASSERT_EQ(sendBytes(peer, 0, {uint8_t(reliableSent++)}, PACKET_RELIABLE), 0);
        }
    };
    // Two throttle intervals at a steady 20 ms make 20 ms the reference round trip.
    runWithAckDelay(10000, 20, reliableEveryTenMs);
    ASSERT_EQ(peer->lastRoundTripTime, 20u);
    ASSERT_EQ(peer->packetThrottle, 32u);

    auto sendUnreliable = [&] {
        for (uint8_t n = 0; n < 64; ++n) {
            ASSERT_EQ(sendBytes(peer, 1, {n}, 0), 0);
        }
        for (uint32_t n = 0; n < 8; ++n) {
            ASSERT_EQ(sendBytes(peer, 2, patternPayload(2000, n), PACKET_UNRELIABLE_FRAGMENT), 0);
        }
    };
    struct Counted {
        size_t unreliable = 0;
        std::map<uint16_t, size_t> fragmentsPerPacket;
        size_t reliable = 0;
    };
    auto count = [](const std::vector<WireDatagram>& sent) {
        Counted counted;
        for (const auto& d : sent) {
            for (const auto& c : d.commands) {
                counted.unreliable += c.number() == W_UNRELIABLE && c.channel() == 1;
                counted.reliable += c.number() == W_RELIABLE && c.channel() == 0;
                if (c.number() == W_UNRELIABLE_FRAGMENT) {
                    ++counted.fragmentsPerPacket[c.u16(4)];
                }
            }
        }
        return counted;
    };

    // The round trip jumps to 100 ms.
    runWithAckDelay(300, 100, reliableEveryTenMs);
    const uint32_t throttle = peer->packetThrottle;
    ASSERT_LT(throttle, 32u);
    sendUnreliable();
    Counted throttled = count(runWithAckDelay(1, 100, nullptr));
    EXPECT_EQ(throttled.unreliable, 2 * (throttle + 1));
    EXPECT_LT(throttled.fragmentsPerPacket.size(), 8u);
    for (const auto& [start, fragments] : throttled.fragmentsPerPacket) {
        EXPECT_EQ(fragments, 3u) << "fragmented packet " << start << " went out in part";
    }

    // Back to 1 ms: the throttle climbs back to the full scale.
    runWithAckDelay(300, 1, reliableEveryTenMs);
    EXPECT_EQ(peer->packetThrottle, 32u);
    sendUnreliable();
    Counted full = count(runWithAckDelay(1, 1, nullptr));
    EXPECT_EQ(full.unreliable, 64u);
    EXPECT_EQ(full.fragmentsPerPacket.size(), 8u);

    // Not one reliable packet was lost to the throttle.
    runWithAckDelay(500, 1, nullptr);
    EXPECT_TRUE(enetListEmpty(&peer->sentReliableCommands));
    EXPECT_TRUE(enetListEmpty(&peer->outgoingSendReliableCommands));
    EXPECT_EQ(peer->state, PEER_CONNECTED);
}

// After 500 ms without any acknowledgement and with nothing reliable in flight, a ping goes out.
TEST_F(ConnectedOnSimulatedClock, PingsAfterThePingInterval) {
    settle();
    uint32_t lastReceive = peer->lastReceiveTime;
    ASSERT_GE(clock.now(), lastReceive);
    clock.set(lastReceive + 499);
    EXPECT_TRUE(serviceAndCollect(host.get(), raw, nullptr).empty());
    clock.set(lastReceive + 500);
    auto sent = serviceAndCollect(host.get(), raw, nullptr);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].commands.size(), 1u);
    EXPECT_EQ(sent[0].commands[0].first(), 0x85);
    EXPECT_EQ(sent[0].peerID, session.rawIndex);
    EXPECT_EQ(sent[0].tag, session.tagFromUs);
}

// Datagrams carry the low 16 bits of the send time, and acknowledgements echo them: the round trip is
// measured right across the 16-bit boundaries and the wrap of the clock, and an echoed time from the
// future is no sample at all.
TEST(EnetRoundTripTiming, AcrossTheSixteenBitSentTime) {
    struct Case {
        const char* name;
        uint32_t sentAt;
        uint32_t acknowledgedAt;
        uint32_t expected; // the first sample becomes the round-trip time; 500 (the default) for none
    };
    const Case cases[] = {
        {"within one 64 Ki span", 0x00123400, 0x00123420, 0x20},
        {"across bit 15", 0x00127FF0, 0x00128010, 0x20},
        {"across bit 16", 0x0012FFF0, 0x00130010, 0x20},
        {"across the clock's wrap", 0xFFFFFFF0, 0x00000010, 0x20},
        {"long round trip across bit 16", 0x0012C000, 0x00134000, 0x8000},
        {"same millisecond", 0x00130000, 0x00130000, 1},
        {"echo from the future", 0x00130000, 0x00130000, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedClock clock(c.sentAt);
        RawUdpPeer raw(AF_INET, "127.0.0.1");
        HostPtr host = createHost(AF_INET, nullptr, 0);
        ENET_ADDRESS address = makeAddress("127.0.0.1", raw.port());
        ENET_PEER* peer = enetHostConnect(host.get(), &address, 1, 0);
        RawSession session;
        ASSERT_TRUE(acceptFromRaw(host.get(), raw, &session, 1));
        // Patient enough for the longest round trip the 16-bit echo can tell.
        enetPeerTimeout(peer, 1024, 60000, 60000);
        ASSERT_EQ(sendBytes(peer, 0, {1}, PACKET_RELIABLE), 0);
        auto sent = serviceAndCollect(host.get(), raw, nullptr);
        clock.set(c.acknowledgedAt);
        bool future = c.expected == 500;
        for (const auto& d : sent) {
            ASSERT_EQ(d.sentTime, d.hasSentTime ? uint16_t(c.sentAt) : 0);
            WireDatagram echoed = d;
            echoed.sentTime = future ? uint16_t(c.acknowledgedAt + 5) : d.sentTime;
            acknowledgeAll(session, echoed);
        }
        serviceAndCollect(host.get(), raw, nullptr);
        uint32_t rtt = 0;
        ASSERT_TRUE(enetPeerGetRoundTripTime(peer, &rtt, nullptr));
        EXPECT_EQ(rtt, c.expected);
        EXPECT_EQ(peer->lastReceiveTime != 0, !future);
    }
}

// The one real-time schedule: a caller that sits in one long service call still gets its pings out.
TEST(EnetRealTimeSchedule, PingGoesOutDuringOneLongServiceCall) {
    RawUdpPeer raw(AF_INET, "127.0.0.1");
    HostPtr host = createHost(AF_INET, nullptr, 0);
    ENET_ADDRESS address = makeAddress("127.0.0.1", raw.port());
    ENET_PEER* peer = enetHostConnect(host.get(), &address, 1, 0);
    RawSession session;
    ASSERT_TRUE(acceptFromRaw(host.get(), raw, &session, 1));
    // Answer what follows the connect, so nothing reliable stays in flight.
    for (int i = 0; i < 200 && !(peer->lastReceiveTime != 0 && enetListEmpty(&peer->sentReliableCommands));
         ++i) {
        for (const auto& d : serviceAndCollect(host.get(), raw, nullptr)) {
            acknowledgeAll(session, d);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(enetListEmpty(&peer->sentReliableCommands));
    raw.drain();
    OurEvent event;
    EXPECT_EQ(serviceOnce(host.get(), &event, 1500), 0);
    bool pinged = false;
    for (const auto& d : raw.drain()) {
        pinged = pinged || d.find(W_PING) != nullptr;
    }
    EXPECT_TRUE(pinged);
}

uint64_t threadCpuMicros() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

// A peer idle for more than the ping interval while a reliable command waits for its (long) time-out
// can send no ping; the service call sleeps until the time-out instead of spinning through the wait.
TEST(EnetRealTimeSchedule, SleepsWhileNoPingCanGoOut) {
    RawUdpPeer raw(AF_INET, "127.0.0.1");
    HostPtr host = createHost(AF_INET, nullptr, 0);
    ENET_ADDRESS address = makeAddress("127.0.0.1", raw.port());
    ENET_PEER* peer = enetHostConnect(host.get(), &address, 1, 0);
    RawSession session;
    ASSERT_TRUE(acceptFromRaw(host.get(), raw, &session, 1));
    for (int i = 0; i < 200 && !(peer->lastReceiveTime != 0 && enetListEmpty(&peer->sentReliableCommands));
         ++i) {
        for (const auto& d : serviceAndCollect(host.get(), raw, nullptr)) {
            acknowledgeAll(session, d);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(enetListEmpty(&peer->sentReliableCommands));
    // A round trip of 3 s: the packet's first time-out is about 3 s away, well past this call.
    peer->roundTripTime = 3000;
    peer->roundTripTimeVariance = 0;
    ASSERT_EQ(sendBytes(peer, 0, {7}, PACKET_RELIABLE), 0);
    OurEvent event;
    uint64_t cpuBefore = threadCpuMicros();
    EXPECT_EQ(serviceOnce(host.get(), &event, 1500), 0);
    uint64_t cpuUsed = threadCpuMicros() - cpuBefore;
    // Spinning through the last second would use about a second of processor time.
    EXPECT_LT(cpuUsed, 300000u) << "the service call busy-waited";
    bool pinged = false;
    for (const auto& d : raw.drain()) {
        pinged = pinged || d.find(W_PING) != nullptr;
    }
    EXPECT_FALSE(pinged) << "no ping while reliable data is in flight";
}

} // namespace
