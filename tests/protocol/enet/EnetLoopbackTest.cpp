// Our host against our host over [::1], and both implementations through a relay that loses, duplicates,
// delays and reorders datagrams: every reliable packet arrives once and in order per channel, and the
// unreliable sequencing rules hold.
#include "EnetTestSupport.h"
#include "LossyRelay.h"
#include "MessageStream.h"
#include "UpstreamEnetPeer.h"

#include <gtest/gtest.h>

using namespace enettest;
using twtest::UpstreamEnetEvent;
using twtest::UpstreamEnetHost;
using twtest::UpstreamSend;

namespace {

// Has the type of the channel loop counters and channel arguments; in products such as CHANNELS *
// perChannel it is promoted, so nothing wraps at 255.
constexpr uint8_t CHANNELS = 4;
constexpr uint32_t CONNECT_DATA = 0x600D;

using Received = std::vector<std::pair<uint8_t, std::vector<uint8_t>>>;

// One end of a connection, ours or upstream's.
class Side {
  public:
    // The tests own their sides through unique_ptr<Side>, so deletion through the base must reach
    // the derived host.
    virtual ~Side() = default;
    virtual void step() = 0;
    virtual bool connected() const = 0;
    // unreliableFragments matters for plain unreliable messages alone; both implementations look
    // at it after ruling out the reliable and unsequenced kinds.
    virtual void send(uint8_t channel, const std::vector<uint8_t>& bytes, MessageKind kind,
                      bool unreliableFragments) = 0;
    virtual void disconnect(uint32_t data) = 0;

    // Reliable messages among received, counted as they come.
    size_t reliableReceived() {
        // Resumes where the last call stopped, so a message is looked at once however often a test
        // polls, which counts with 70,000 of them. It requires that received is only appended to:
        // removing an entry already scanned would leave the total too high. Messages need at least
        // two bytes, as the second holds the kind.
        for (; m_scanned < received.size(); ++m_scanned) {
            m_reliable += received[m_scanned].second[1] == KIND_RELIABLE;
        }
        return m_reliable;
    }

    // Filled by step() in the order of arrival, across all channels, as pairs of channel and
    // payload.
    Received received;
    bool disconnected = false;
    uint32_t disconnectData = 0;
    uint32_t connectData = 0;

  private:
    size_t m_scanned = 0;
    size_t m_reliable = 0;
};

class OurSide : public Side {
  public:
    // Accepting when connectTo is null.
    OurSide(int family, const char* bindText, const char* connectTo, uint16_t port) {
        // Port 0 lets the system choose; an accepting side's choice is then read through port().
        host = createHost(family, bindText, 0);
        if (connectTo != nullptr) {
            ENET_ADDRESS address = makeAddress(connectTo, port);
            // The peer is known from here on, but sending has to wait for connected(), which turns
            // true with the connect event.
            peer = enetHostConnect(host.get(), &address, CHANNELS, CONNECT_DATA);
        }
    }
    uint16_t port() const { return boundPort(host.get()); }

    // Handles all pending events of this host. The payload is moved into received, and the event
    // variable is then filled again by the next call.
    void step() override {
        OurEvent event;
        uint32_t timeout = 1;
        while (serviceOnce(host.get(), &event, timeout) > 0) {
            // After a first event the rest are polled, so a round waits at most for that first
            // one.
            timeout = 0;
            switch (event.type) {
            case EVENT_CONNECT:
                peer = event.peer;
                isConnected = true;
                connectData = event.data;
                break;
            case EVENT_RECEIVE:
                received.emplace_back(event.channelID, std::move(event.payload));
                break;
            case EVENT_DISCONNECT:
                disconnected = true;
                disconnectData = event.data;
                break;
            default:
                break;
            }
        }
    }
    // Stays true after a disconnect, which is why tests check the disconnected flag next to it.
    bool connected() const override { return isConnected; }
    void send(uint8_t channel, const std::vector<uint8_t>& bytes, MessageKind kind,
              bool unreliableFragments) override {
        // Zero stands for a plain unreliable, sequenced message, the case that no branch below
        // changes.
        uint32_t flags = 0;
        if (kind == KIND_RELIABLE) {
            flags = PACKET_RELIABLE;
        } else if (kind == KIND_UNSEQUENCED) {
            flags = PACKET_UNSEQUENCED;
        } else if (unreliableFragments) {
            flags = PACKET_UNRELIABLE_FRAGMENT;
        }
        // A fatal assertion leaves this function and not the test: the failure is recorded, but
        // the caller goes on.
        ASSERT_EQ(sendBytes(peer, channel, bytes, flags), 0);
    }
    void disconnect(uint32_t data) override { enetPeerDisconnect(peer, data); }

    HostPtr host;
    ENET_PEER* peer = nullptr;
    bool isConnected = false;
};

class UpstreamSide : public Side {
  public:
    UpstreamSide(const char* connectTo, uint16_t port) {
        if (connectTo != nullptr) {
            host = UpstreamEnetHost::createClient();
            peer = host->connect(connectTo, port, CHANNELS, CONNECT_DATA);
        } else {
            host = UpstreamEnetHost::createServer("127.0.0.1", 0);
        }
    }
    uint16_t port() const { return host->boundPort(); }

    // Does not wait at all. In a pair with OurSide, the pause in a round comes from our host.
    void step() override {
        UpstreamEnetEvent event;
        while (host->service(&event, 0) > 0) {
            switch (event.type) {
            case UpstreamEnetEvent::Connect:
                peer = event.peer;
                isConnected = true;
                connectData = event.data;
                break;
            case UpstreamEnetEvent::Receive:
                received.emplace_back(event.channelID, std::move(event.payload));
                break;
            case UpstreamEnetEvent::Disconnect:
                disconnected = true;
                disconnectData = event.data;
                break;
            default:
                break;
            }
        }
    }
    bool connected() const override { return isConnected; }
    void send(uint8_t channel, const std::vector<uint8_t>& bytes, MessageKind kind,
              bool unreliableFragments) override {
        UpstreamSend mode =
            kind == KIND_RELIABLE ? UpstreamSend::Reliable
            : kind == KIND_UNSEQUENCED
                ? UpstreamSend::Unsequenced
                : (unreliableFragments ? UpstreamSend::UnreliableFragment : UpstreamSend::Unreliable);
        ASSERT_TRUE(host->send(peer, channel, bytes.data(), bytes.size(), mode));
    }
    void disconnect(uint32_t data) override { host->disconnect(peer, data); }

    std::unique_ptr<UpstreamEnetHost> host;
    // -1 until connect() or a connect event supplies a peer number.
    int peer = -1;
    bool isConnected = false;
};

// Sends the same mixed stream from each side: per channel reliable messages of many sizes (some
// fragmented), unreliable ones (some as unreliable fragments) and unsequenced ones.
void sendStreams(Side& a, Side& b, uint32_t reliablePerChannel, const std::function<void()>& pump) {
    // Counts over all channels and is advanced after both sides have sent, so both use the same
    // number and 50 rounds take it from 0 to 199.
    uint32_t unsequenced = 0;
    for (uint32_t n = 0; n < reliablePerChannel; ++n) {
        for (uint8_t channel = 0; channel < CHANNELS; ++channel) {
            // Every seventh round may reach nearly 6000 bytes, the others stay below 704. On
            // channel 0, round 49 gives 4 + 4753 = 4757 bytes, and round 50 gives 4 + 4850 % 700 =
            // 654.
            size_t reliableLength = 4 + (n * 97 + channel * 13) % (n % 7 == 0 ? 6000 : 700);
            // Every fifth round has the larger range: on channel 0, round 45 gives 4 + 1395 = 1399
            // bytes, while round 44 gives 4 + 1364 % 800 = 568.
            size_t unreliableLength = 4 + (n * 31 + channel) % (n % 5 == 0 ? 2500 : 800);
            for (Side* side : {&a, &b}) {
                side->send(channel, streamMessage(channel, KIND_RELIABLE, n, reliableLength), KIND_RELIABLE,
                           false);
                // Even rounds ask for unreliable fragments and odd ones do not, so the long
                // messages of every fifth round occur with both settings.
                side->send(channel, streamMessage(channel, KIND_UNRELIABLE, n, unreliableLength),
                           KIND_UNRELIABLE, n % 2 == 0);
                side->send(channel, streamMessage(channel, KIND_UNSEQUENCED, unsequenced, 40),
                           KIND_UNSEQUENCED, false);
            }
            ++unsequenced;
        }
        // Lets the caller's hosts, and a relay if there is one, work after each round, so that
        // acknowledgements flow while the stream is still being queued.
        pump();
    }
}

// Counts afresh on each call and keeps no position, so it stays correct for a list from which
// entries are removed.
size_t reliableCount(const Received& received) {
    size_t n = 0;
    for (const auto& r : received) {
        n += r.second[1] == KIND_RELIABLE;
    }
    return n;
}

TEST(EnetLoopback, OursAgainstOursOverIpv6) {
    OurSide server(AF_INET6, "::1", nullptr, 0);
    // Stops the test before port() is asked of a host that could not be created.
    ASSERT_NE(server.host, nullptr);
    OurSide client(AF_INET6, nullptr, "::1", server.port());
    auto step = [&] {
        client.step();
        server.step();
    };
    ASSERT_TRUE(pumpUntil([&] { return client.connected() && server.connected(); }, step));
    EXPECT_EQ(server.connectData, CONNECT_DATA);
    EXPECT_EQ(addressText(server.peer->address), "::1");

    constexpr uint32_t perChannel = 50;
    sendStreams(client, server, perChannel, step);
    // Takes number 50 on channel 3, directly after the 0 to 49 already sent there, so it continues
    // that channel's reliable order.
    const std::vector<uint8_t> large = streamMessage(3, KIND_RELIABLE, perChannel, 300000);
    client.send(3, large, KIND_RELIABLE, false);
    ASSERT_TRUE(pumpUntil(
        [&] {
            // The server expects 4 * 50 + 1 = 201 reliable messages, the client 200, since the
            // large one goes one way.
            return reliableCount(server.received) == CHANNELS * perChannel + 1 &&
                   reliableCount(client.received) == CHANNELS * perChannel;
        },
        step));
    ASSERT_EQ(server.received.back().second, large) << "the large packet, reassembled";
    // checkStream is told of 50 messages per channel, so the extra one with number 50 has to go
    // before the check.
    server.received.pop_back();
    checkStream(server.received, CHANNELS, perChannel);
    checkStream(client.received, CHANNELS, perChannel);

    uint32_t rtt = 0;
    EXPECT_TRUE(enetPeerGetRoundTripTime(client.peer, &rtt, nullptr));
    client.disconnect(0xD00D);
    // Both ends must report the disconnect, the one that asked for it included.
    ASSERT_TRUE(pumpUntil([&] { return client.disconnected && server.disconnected; }, step));
    EXPECT_EQ(server.disconnectData, 0xD00Du);
    // The same query succeeded while connected; on a peer that has disconnected it must report
    // failure.
    EXPECT_FALSE(enetPeerGetRoundTripTime(client.peer, nullptr, nullptr));
}

struct RelayCase {
    const char* name;
    bool oursConnects;
    bool upstreamPeer; // the other side is upstream ENet (IPv4), else our host over [::1]
    // Handed to the relay. The two cases between our own hosts differ in nothing else, which gives
    // them different patterns of loss.
    uint32_t seed;
};

class EnetLossyRelay : public ::testing::TestWithParam<RelayCase> {};

TEST_P(EnetLossyRelay, DeliveryRulesHold) {
    const RelayCase& c = GetParam();
    int family = c.upstreamPeer ? AF_INET : AF_INET6;
    const char* loopback = c.upstreamPeer ? "127.0.0.1" : "::1";

    // The accepting side first, then the relay in front of it, then the connecting side through the relay.
    std::unique_ptr<Side> accepting;
    uint16_t acceptingPort;
    if (c.oursConnects && c.upstreamPeer) {
        auto upstream = std::make_unique<UpstreamSide>(nullptr, 0);
        // The port is read before the move and through the concrete type, because Side has no
        // port().
        acceptingPort = upstream->port();
        accepting = std::move(upstream);
    } else {
        auto ours = std::make_unique<OurSide>(family, loopback, nullptr, 0);
        acceptingPort = ours->port();
        accepting = std::move(ours);
    }
    // Forwards to the accepting side. The connecting side is given the relay's port and never the
    // real one, so its traffic has to pass through here.
    LossyRelay relay(family, loopback, loopback, acceptingPort, c.seed);
    std::unique_ptr<Side> connecting;
    if (c.oursConnects) {
        connecting = std::make_unique<OurSide>(family, nullptr, loopback, relay.port());
    } else {
        // Connects over IPv4, so a case with oursConnects false must also set upstreamPeer;
        // otherwise the relay would be on ::1 and this side could not reach it.
        connecting = std::make_unique<UpstreamSide>("127.0.0.1", relay.port());
    }
    auto step = [&] {
        // The relay is pumped after each side, so what one side has just sent can be passed on
        // before the other is serviced, and the answer can start back in the same round.
        connecting->step();
        relay.pump();
        accepting->step();
        relay.pump();
    };
    // The limit is raised to 30000 because handshake datagrams can be lost as well and must then
    // be sent again after a timeout.
    ASSERT_TRUE(pumpUntil([&] { return connecting->connected() && accepting->connected(); }, step, 30000));

    constexpr uint32_t perChannel = 60;
    sendStreams(*connecting, *accepting, perChannel, step);
    ASSERT_TRUE(pumpUntil(
        [&] {
            return reliableCount(accepting->received) == CHANNELS * perChannel &&
                   reliableCount(connecting->received) == CHANNELS * perChannel;
        },
        step, 60000))
        << reliableCount(accepting->received) << " and " << reliableCount(connecting->received) << " of "
        << CHANNELS * perChannel;
    checkStream(accepting->received, CHANNELS, perChannel);
    checkStream(connecting->received, CHANNELS, perChannel);
    // Shows that the relay really disturbed the traffic; without that, the checks above would say
    // nothing about recovery from loss.
    EXPECT_GT(relay.dropped, 0u);
    EXPECT_GT(relay.duplicated, 0u);
    EXPECT_GT(relay.delayed, 0u);
    // Losses cost some unreliable messages but the connection stands.
    EXPECT_TRUE(connecting->connected() && !connecting->disconnected && !accepting->disconnected);
}

struct WrapCase {
    const char* name;
    bool oursConnects; // against an accepting upstream host, else upstream connects to ours
    bool lossy;        // through the lossy relay
    // Used when lossy is set; the direct cases leave it at 0.
    uint32_t seed;
};

class EnetSequenceWrap : public ::testing::TestWithParam<WrapCase> {};

// 70,000 reliable messages each way on one channel, with unreliable ones among them: the reliable numbers
// pass 4096 (the next reliable window), wrap at 65,536 and pass 4096 again, against upstream ENet in both
// roles. Every reliable message arrives once and in order, and the unreliable ones keep their order.
TEST_P(EnetSequenceWrap, ReliableNumbersWrapOnOneChannel) {
    const WrapCase& c = GetParam();
    std::unique_ptr<Side> accepting;
    uint16_t acceptingPort;
    if (c.oursConnects) {
        auto upstream = std::make_unique<UpstreamSide>(nullptr, 0);
        acceptingPort = upstream->port();
        accepting = std::move(upstream);
    } else {
        auto ours = std::make_unique<OurSide>(AF_INET, "127.0.0.1", nullptr, 0);
        acceptingPort = ours->port();
        accepting = std::move(ours);
    }
    std::unique_ptr<LossyRelay> relay;
    if (c.lossy) {
        relay = std::make_unique<LossyRelay>(AF_INET, "127.0.0.1", "127.0.0.1", acceptingPort, c.seed);
    }
    // From here on the direct and the lossy case differ just in this port and in the pumping of
    // the relay.
    uint16_t connectPort = relay ? relay->port() : acceptingPort;
    std::unique_ptr<Side> connecting;
    if (c.oursConnects) {
        connecting = std::make_unique<OurSide>(AF_INET, nullptr, "127.0.0.1", connectPort);
    } else {
        connecting = std::make_unique<UpstreamSide>("127.0.0.1", connectPort);
    }
    auto step = [&] {
        connecting->step();
        if (relay) {
            relay->pump();
        }
        accepting->step();
        if (relay) {
            relay->pump();
        }
    };
    ASSERT_TRUE(pumpUntil([&] { return connecting->connected() && accepting->connected(); }, step, 30000));

    // Exceeds 65,536 by 4464, enough for the numbers to pass 4096 a second time after the wrap.
    constexpr uint32_t total = 70000;
    constexpr uint32_t ahead = 2048; // messages queued beyond what the slower side has received
    uint32_t sent = 0;
    uint32_t unreliable = 0;
    while (sent < total) {
        // Takes the slower direction, as both sides are sent the same number of messages and
        // neither may fall too far behind.
        size_t behind = std::min(connecting->reliableReceived(), accepting->reliableReceived());
        // Tops the queue up to 2048 beyond that side. With nothing received it sends 0 to 2047 and
        // stops; after 100 arrivals it may go on up to 2147. This bounds the queues, where sending
        // all 70,000 at once would not.
        for (; sent < total && sent < behind + ahead; ++sent) {
            for (Side* side : {connecting.get(), accepting.get()}) {
                side->send(0, streamMessage(0, KIND_RELIABLE, sent, 8), KIND_RELIABLE, false);
                // Adds an unreliable message at 0, 64, 128 and so on, which makes 1094 for each
                // side.
                if (sent % 64 == 0) {
                    side->send(0, streamMessage(0, KIND_UNRELIABLE, unreliable, 12), KIND_UNRELIABLE, false);
                }
            }
            // Advanced once both sides have sent, so they share the number; raising it inside the
            // loop over sides would leave gaps in each stream.
            unreliable += sent % 64 == 0;
        }
        step();
        // The sending loop has no time limit of its own: after a lost connection the slower side
        // would stop counting and the loop would never end, so the test fails here instead.
        ASSERT_FALSE(connecting->disconnected || accepting->disconnected);
    }
    ASSERT_TRUE(pumpUntil(
        [&] { return accepting->reliableReceived() == total && connecting->reliableReceived() == total; },
        step, 120000))
        << accepting->reliableReceived() << " and " << connecting->reliableReceived() << " of " << total;
    // All traffic ran on channel 0, hence one channel with the full total.
    checkStream(accepting->received, 1, total);
    checkStream(connecting->received, 1, total);
    EXPECT_FALSE(connecting->disconnected || accepting->disconnected);
    if (relay) {
        EXPECT_GT(relay->dropped, 0u);
    }
}

// Covers both roles, each directly and through the relay.
INSTANTIATE_TEST_SUITE_P(Peers, EnetSequenceWrap,
                         ::testing::Values(WrapCase{"OursToUpstream", true, false, 0},
                                           WrapCase{"UpstreamToOurs", false, false, 0},
                                           WrapCase{"OursToUpstreamLossy", true, true, 5},
                                           WrapCase{"UpstreamToOursLossy", false, true, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Upstream takes part in the last two cases, once in each role; the first two run our host against
// itself over IPv6.
INSTANTIATE_TEST_SUITE_P(Peers, EnetLossyRelay,
                         ::testing::Values(RelayCase{"OursToOursSeed1", true, false, 1},
                                           RelayCase{"OursToOursSeed2", true, false, 2},
                                           RelayCase{"OursToUpstream", true, true, 3},
                                           RelayCase{"UpstreamToOurs", false, true, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
