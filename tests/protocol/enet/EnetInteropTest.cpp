// Our transport against upstream ENet (an independent implementation of the same wire format), in both
// roles, over IPv4 and over IPv4-mapped addresses of a dual-stack socket.
#include "EnetTestSupport.h"
#include "MessageStream.h"
#include "UpstreamEnetPeer.h"

#include <gtest/gtest.h>

using namespace enettest;
using twtest::UpstreamEnetEvent;
using twtest::UpstreamEnetHost;
using twtest::UpstreamEnetOptions;
using twtest::UpstreamSend;

namespace {

// The connecting side hands this value to its connect call, whichever implementation that is, and
// the accepting side must find the same 32 bits in its connect event.
constexpr uint32_t CONNECT_DATA = 0xC0FFEE42;
// Requested by the connecting side in both roles, and also the bound of the channel loops and
// stream checks, so channels 0 to 3 are in use.
constexpr size_t CHANNELS = 4;

struct PairSetup {
    bool oursConnects; // our host is the connecting side, upstream accepts
    bool mapped;       // our host uses an IPv6 socket and sees IPv4-mapped addresses
    // Becomes the suffix of the test's name, so for a listed case it must be unique and hold just
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
};

// One connection between our host and an upstream host, with every event of both sides recorded.
class InteropPair {
  public:
    // Creates the accepting host first, on port 0 so that the system picks a free port, then reads
    // that port back for the connecting host. It returns with the handshake merely started:
    // connect() has to run before a test sends anything.
    explicit InteropPair(const PairSetup& setup, const UpstreamEnetOptions& options = {}) {
        int family = setup.mapped ? AF_INET6 : AF_INET;
        if (setup.oursConnects) {
            upstream = UpstreamEnetHost::createServer("127.0.0.1", 0, options);
            ours = createHost(family, nullptr, 0);
            // An IPv6 socket cannot address a plain IPv4 destination, so the mapped case spells
            // the same server as ::ffff:127.0.0.1.
            ENET_ADDRESS server =
                makeAddress(setup.mapped ? "::ffff:127.0.0.1" : "127.0.0.1", upstream->boundPort());
            // This peer exists before the handshake is over, so a non-null ourPeer is no proof of
            // a connection; oursConnected is.
            ourPeer = enetHostConnect(ours.get(), &server, CHANNELS, CONNECT_DATA);
        } else {
            // The mapped case binds the wildcard address, because a socket bound to ::1 would not
            // receive what upstream sends to 127.0.0.1.
            ours = createHost(family, setup.mapped ? "::" : "127.0.0.1", 0, 2);
            upstream = UpstreamEnetHost::createClient(options);
            upstreamPeer = upstream->connect("127.0.0.1", boundPort(ours.get()), CHANNELS, CONNECT_DATA);
        }
    }

    // True once both sides reported the connection.
    bool connect(int limitMs = 10000) {
        return enettest::pumpUntil([&] { return connected(); }, [&] { step(); }, limitMs);
    }

    // Needs the two flags besides the peers, since the connecting side has its peer from the
    // start. The flags are never cleared, so this stays true after a disconnect; tests look for
    // disconnect events instead.
    bool connected() const {
        return ourPeer != nullptr && upstreamPeer >= 0 && oursConnected && upstreamConnected;
    }

    // One round for both hosts: takes events from ours until none is left, then from upstream.
    // Everything the tests observe enters the records here, so nothing progresses in a test that
    // stops stepping, apart from explicit flushes.
    void step() {
        OurEvent event;
        uint32_t timeout = 1;
        // Just the first call of a round may wait, with a timeout of 1; once an event has come the
        // rest are polled with 0. A negative result ends the loop in the same way as no event.
        while (serviceOnce(ours.get(), &event, timeout) > 0) {
            timeout = 0;
            if (event.type == EVENT_CONNECT) {
                ourPeer = event.peer;
                oursConnected = true;
                ourConnectData = event.data;
            }
            // The event is moved into the record and the variable is used again by the next call,
            // so its fields have to be read before this point.
            ourEvents.push_back(std::move(event));
        }
        UpstreamEnetEvent upstreamEvent;
        // Polls without waiting, which leaves the first call on our host as the one place where a
        // round can pause.
        while (upstream->service(&upstreamEvent, 0) > 0) {
            if (upstreamEvent.type == UpstreamEnetEvent::Connect) {
                upstreamPeer = upstreamEvent.peer;
                upstreamConnected = true;
                upstreamConnectData = upstreamEvent.data;
            }
            upstreamEvents.push_back(std::move(upstreamEvent));
        }
    }

    // Steps both hosts until done holds or the limit passes. Each call gets a limit of its own,
    // and the result must be checked, since a timeout shows up as false and not as a test failure.
    bool pumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
        return enettest::pumpUntil(
            done, [&] { step(); }, limitMs);
    }

    // Counts over the whole life of the pair, as the records are never emptied. A test that waits
    // for a second event must therefore compare with 2, not 1.
    size_t count(ENET_EVENT_TYPE type) const {
        size_t n = 0;
        for (const auto& e : ourEvents) {
            n += e.type == type;
        }
        return n;
    }
    // The same count for upstream's record; the enum type of the argument selects the side.
    size_t count(UpstreamEnetEvent::Type type) const {
        size_t n = 0;
        for (const auto& e : upstreamEvents) {
            n += e.type == type;
        }
        return n;
    }

    // The peer below points into the connection state of this host, so tests use it while the pair
    // is alive.
    HostPtr ours;
    std::unique_ptr<UpstreamEnetHost> upstream;
    // Set by the constructor when we connect, and by the connect event when we accept; null until
    // then.
    ENET_PEER* ourPeer = nullptr;
    // Stays at -1 until upstream has a peer; connected() takes zero and above as valid.
    int upstreamPeer = -1;
    bool oursConnected = false;
    bool upstreamConnected = false;
    uint32_t ourConnectData = 0;
    uint32_t upstreamConnectData = 0;
    std::vector<OurEvent> ourEvents;
    std::vector<UpstreamEnetEvent> upstreamEvents;
};

class EnetInterop : public ::testing::TestWithParam<PairSetup> {};

TEST_P(EnetInterop, ConnectsWithConnectData) {
    InteropPair pair(GetParam());
    ASSERT_TRUE(pair.connect());
    if (GetParam().oursConnects) {
        // The connect data is checked at the accepting side, because that is where it has crossed
        // the wire.
        EXPECT_EQ(pair.upstreamConnectData, CONNECT_DATA);
        EXPECT_EQ(pair.ourPeer->channelCount, CHANNELS);
    } else {
        EXPECT_EQ(pair.ourConnectData, CONNECT_DATA);
        EXPECT_EQ(pair.ourPeer->channelCount, CHANNELS);
        // An accepted peer on the dual-stack socket must keep its IPv6 family, with the IPv4
        // address in mapped form, and not be turned into an AF_INET address.
        EXPECT_EQ(enetAddressFamily(&pair.ourPeer->address), GetParam().mapped ? AF_INET6 : AF_INET);
    }
    EXPECT_EQ(pair.ourPeer->state, PEER_CONNECTED);
    EXPECT_EQ(pair.ours->connectedPeers, 1u);
}

// Each side sends 40 rounds on 4 channels in 3 kinds, 480 messages, and both sides send the same
// contents, so one set of expectations serves for both directions.
TEST_P(EnetInterop, ReliableUnreliableAndUnsequencedOnSeveralChannelsBothWays) {
    InteropPair pair(GetParam());
    ASSERT_TRUE(pair.connect());
    constexpr uint32_t perChannel = 40;
    // Runs across all channels, from 0 to 159, while reliable and unreliable messages are numbered
    // by n within their channel.
    uint32_t unsequencedNumber = 0;
    for (uint32_t n = 0; n < perChannel; ++n) {
        for (uint8_t channel = 0; channel < CHANNELS; ++channel) {
            // Gives 4 to 603 bytes, varying with round and channel. Round 39 on channel 3 makes 39
            // * 37 + 33 = 1476, which leaves 276 modulo 600, so 280 bytes.
            size_t length = 4 + (n * 37 + channel * 11) % 600;
            ASSERT_EQ(sendBytes(pair.ourPeer, channel, streamMessage(channel, KIND_RELIABLE, n, length),
                                PACKET_RELIABLE),
                      0);
            ASSERT_EQ(sendBytes(pair.ourPeer, channel, streamMessage(channel, KIND_UNRELIABLE, n, length), 0),
                      0);
            ASSERT_EQ(sendBytes(pair.ourPeer, channel,
                                streamMessage(channel, KIND_UNSEQUENCED, unsequencedNumber, length),
                                PACKET_UNSEQUENCED),
                      0);
            // The temporary message lives until the end of the full expression, so its data
            // pointer is valid for the duration of the call.
            ASSERT_TRUE(pair.upstream->send(pair.upstreamPeer, channel,
                                            streamMessage(channel, KIND_RELIABLE, n, length).data(), length,
                                            UpstreamSend::Reliable));
            ASSERT_TRUE(pair.upstream->send(pair.upstreamPeer, channel,
                                            streamMessage(channel, KIND_UNRELIABLE, n, length).data(), length,
                                            UpstreamSend::Unreliable));
            ASSERT_TRUE(pair.upstream->send(
                pair.upstreamPeer, channel,
                streamMessage(channel, KIND_UNSEQUENCED, unsequencedNumber, length).data(), length,
                UpstreamSend::Unsequenced));
            ++unsequencedNumber;
        }
        // Stepping after each round of 24 messages lets both hosts send and acknowledge along the
        // way, instead of facing all 960 at once.
        pair.step();
    }
    // Reliable messages must all arrive; unreliable ones may fall to the packet throttle when the round
    // trip jumps, but those that arrive keep their order.
    auto countKind = [](const auto& events, auto type, uint8_t kind) {
        size_t n = 0;
        for (const auto& e : events) {
            // The type test has to come first: it keeps payload[1] from being read on connect
            // events, which need not carry a payload.
            n += e.type == type && e.payload[1] == kind;
        }
        return n;
    };
    const size_t reliableTotal = perChannel * CHANNELS;
    ASSERT_TRUE(pair.pumpUntil([&] {
        return countKind(pair.ourEvents, EVENT_RECEIVE, KIND_RELIABLE) == reliableTotal &&
               countKind(pair.upstreamEvents, UpstreamEnetEvent::Receive, KIND_RELIABLE) == reliableTotal;
    }));
    // The wait above ends with the last reliable message, so some further rounds give unreliable
    // and unsequenced ones still under way a chance to be recorded.
    for (int i = 0; i < 20; ++i) {
        pair.step();
    }
    // Asks for more than zero and not for the full 160, as losing some of these messages is
    // allowed.
    EXPECT_GT(countKind(pair.ourEvents, EVENT_RECEIVE, KIND_UNRELIABLE), 0u);
    EXPECT_GT(countKind(pair.ourEvents, EVENT_RECEIVE, KIND_UNSEQUENCED), 0u);
    EXPECT_GT(countKind(pair.upstreamEvents, UpstreamEnetEvent::Receive, KIND_UNRELIABLE), 0u);
    EXPECT_GT(countKind(pair.upstreamEvents, UpstreamEnetEvent::Receive, KIND_UNSEQUENCED), 0u);

    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> atOurs, atUpstream;
    for (const auto& e : pair.ourEvents) {
        if (e.type == EVENT_RECEIVE) {
            // The second payload byte is the kind the sender wrote, so this compares the flag
            // reported on delivery with the kind that was really sent.
            EXPECT_EQ((e.packetFlags & PACKET_RELIABLE) != 0, e.payload[1] == 'R');
            atOurs.emplace_back(e.channelID, e.payload);
        }
    }
    for (const auto& e : pair.upstreamEvents) {
        if (e.type == UpstreamEnetEvent::Receive) {
            EXPECT_EQ(e.reliable, e.payload[1] == 'R');
            atUpstream.emplace_back(e.channelID, e.payload);
        }
    }
    checkStream(atOurs, CHANNELS, perChannel);
    checkStream(atUpstream, CHANNELS, perChannel);
    EXPECT_TRUE(enetPeerGetRoundTripTime(pair.ourPeer, nullptr, nullptr));
}

TEST_P(EnetInterop, LargePacketsAreFragmentedAndReassembledBothWays) {
    InteropPair pair(GetParam());
    ASSERT_TRUE(pair.connect());
    struct Case {
        size_t length;
        uint32_t ourFlags;
        UpstreamSend upstreamMode;
    };
    // Sizes run from 873 to 1,048,576 bytes. The unreliable fragment case has to arrive as well,
    // since the wait below asks for all five packets.
    const Case cases[] = {
        {873, PACKET_RELIABLE, UpstreamSend::Reliable},
        {1400, PACKET_RELIABLE, UpstreamSend::Reliable},
        {100000, PACKET_RELIABLE, UpstreamSend::Reliable},
        {1 << 20, PACKET_RELIABLE, UpstreamSend::Reliable},
        {6000, PACKET_UNRELIABLE_FRAGMENT, UpstreamSend::UnreliableFragment},
    };
    uint32_t seed = 1;
    std::vector<std::vector<uint8_t>> sent;
    for (const Case& c : cases) {
        // A new seed for each packet gives each its own contents, so packets that arrive whole but
        // swapped fail the comparison.
        sent.push_back(patternPayload(c.length, seed++));
        // We send on channel 1 and upstream on channel 2, so a packet reported on the wrong
        // channel is noticed.
        ASSERT_EQ(sendBytes(pair.ourPeer, 1, sent.back(), c.ourFlags), 0);
        ASSERT_TRUE(pair.upstream->send(pair.upstreamPeer, 2, sent.back().data(), sent.back().size(),
                                        c.upstreamMode));
    }
    ASSERT_TRUE(pair.pumpUntil([&] {
        return pair.count(EVENT_RECEIVE) == std::size(cases) &&
               pair.count(UpstreamEnetEvent::Receive) == std::size(cases);
    }));
    size_t i = 0;
    // Matches the n-th received packet with the n-th sent one, which relies on delivery in sending
    // order on one channel. The wait has fixed the count at five, so i stays inside sent.
    for (const auto& e : pair.ourEvents) {
        if (e.type == EVENT_RECEIVE) {
            EXPECT_EQ(e.channelID, 2);
            EXPECT_EQ(e.payload, sent[i]) << "packet " << i << " of " << sent[i].size() << " bytes";
            ++i;
        }
    }
    i = 0;
    for (const auto& e : pair.upstreamEvents) {
        if (e.type == UpstreamEnetEvent::Receive) {
            EXPECT_EQ(e.channelID, 1);
            EXPECT_EQ(e.payload, sent[i]) << "packet " << i << " of " << sent[i].size() << " bytes";
            ++i;
        }
    }
}

TEST_P(EnetInterop, DisconnectsEitherWay) {
    enum class Side { Ours, Upstream };
    // Graceful and Now first wait for the packet to arrive and then disconnect; Later asks for the
    // disconnect while the packet is still queued.
    enum class Mode { Graceful, Later, Now };
    struct Case {
        Side side;
        Mode mode;
        const char* name;
    };
    const Case cases[] = {
        {Side::Ours, Mode::Graceful, "ours graceful"},
        {Side::Ours, Mode::Later, "ours later"},
        {Side::Ours, Mode::Now, "ours now"},
        {Side::Upstream, Mode::Graceful, "upstream graceful"},
        {Side::Upstream, Mode::Later, "upstream later"},
        {Side::Upstream, Mode::Now, "upstream now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A disconnect ends the connection, so each case builds a fresh pair with empty records.
        InteropPair pair(GetParam());
        ASSERT_TRUE(pair.connect());
        // Adds the case's index, so case 4 sends 0xD15C0004. The pointer difference works because
        // c is a reference into cases; a copy would break it.
        const uint32_t data = 0xD15C0000 + static_cast<uint32_t>(&c - cases);
        std::vector<uint8_t> last = patternPayload(3000, 99);
        if (c.side == Side::Ours) {
            ASSERT_EQ(sendBytes(pair.ourPeer, 0, last, PACKET_RELIABLE), 0);
            if (c.mode == Mode::Graceful) {
                pair.step();
                ASSERT_TRUE(pair.pumpUntil([&] { return pair.count(UpstreamEnetEvent::Receive) == 1; }));
                enetPeerDisconnect(pair.ourPeer, data);
            } else if (c.mode == Mode::Later) {
                // There is no wait for the packet here: the receive count further down shows
                // whether it was still delivered ahead of the disconnect.
                enetPeerDisconnectLater(pair.ourPeer, data);
            } else {
                pair.step();
                ASSERT_TRUE(pair.pumpUntil([&] { return pair.count(UpstreamEnetEvent::Receive) == 1; }));
                enetPeerDisconnectNow(pair.ourPeer, data);
                // Checked before another step, so the peer must change state inside the call
                // itself.
                EXPECT_EQ(pair.ourPeer->state, PEER_DISCONNECTED);
            }
            ASSERT_TRUE(pair.pumpUntil([&] { return pair.count(UpstreamEnetEvent::Disconnect) == 1; }));
            // The disconnect must also be the last thing recorded, or back() would look at some
            // other event.
            EXPECT_EQ(pair.upstreamEvents.back().data, data);
            EXPECT_EQ(pair.count(UpstreamEnetEvent::Receive), 1u)
                << "the queued packet went out before the disconnect";
            if (c.mode != Mode::Now) {
                // The side that asked for the disconnect gets an event too, once the other side
                // has answered.
                ASSERT_TRUE(pair.pumpUntil([&] { return pair.count(EVENT_DISCONNECT) == 1; }));
            } else {
                EXPECT_EQ(pair.count(EVENT_DISCONNECT), 0u) << "an immediate disconnect reports nothing";
            }
        } else {
            ASSERT_TRUE(
                pair.upstream->send(pair.upstreamPeer, 0, last.data(), last.size(), UpstreamSend::Reliable));
            if (c.mode == Mode::Graceful) {
                // Sends the queued packet at once instead of leaving it to the next step.
                pair.upstream->flush();
                ASSERT_TRUE(pair.pumpUntil([&] { return pair.count(EVENT_RECEIVE) == 1; }));
                pair.upstream->disconnect(pair.upstreamPeer, data);
            } else if (c.mode == Mode::Later) {
                pair.upstream->disconnectLater(pair.upstreamPeer, data);
            } else {
                pair.upstream->flush();
                ASSERT_TRUE(pair.pumpUntil([&] { return pair.count(EVENT_RECEIVE) == 1; }));
                pair.upstream->disconnectNow(pair.upstreamPeer, data);
            }
            // All three upstream modes must reach us as an ordinary disconnect event with its
            // data, even the immediate one.
            ASSERT_TRUE(pair.pumpUntil([&] { return pair.count(EVENT_DISCONNECT) == 1; }));
            EXPECT_EQ(pair.ourEvents.back().data, data);
            EXPECT_EQ(pair.count(EVENT_RECEIVE), 1u) << "the queued packet arrived before the disconnect";
        }
        EXPECT_EQ(pair.ours->connectedPeers, 0u);
    }
}

TEST_P(EnetInterop, TakesThrottleConfigurationFromUpstream) {
    InteropPair pair(GetParam());
    ASSERT_TRUE(pair.connect());
    pair.upstream->throttleConfigure(pair.upstreamPeer, 1234, 5, 6);
    // Waits on the interval alone; the other two values are then read without a further wait, so
    // they must have been applied by the same time.
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.ourPeer->packetThrottleInterval == 1234; }));
    EXPECT_EQ(pair.ourPeer->packetThrottleAcceleration, 5u);
    EXPECT_EQ(pair.ourPeer->packetThrottleDeceleration, 6u);
    EXPECT_EQ(pair.ourPeer->state, PEER_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Roles, EnetInterop,
                         ::testing::Values(PairSetup{true, false, "OursConnectsIpv4"},
                                           PairSetup{true, true, "OursConnectsMapped"},
                                           PairSetup{false, false, "OursAcceptsIpv4"},
                                           PairSetup{false, true, "OursAcceptsMapped"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Our wire format carries neither upstream's checksum nor its compression: with either switched on at
// the upstream side no connection forms, whichever side connects.
struct NegativeSetup {
    bool oursConnects;
    bool checksum;
    bool rangeCoder;
    const char* name;
};

// Needs a fixture of its own because a GoogleTest fixture is bound to one parameter type.
class EnetInteropRefused : public ::testing::TestWithParam<NegativeSetup> {};

TEST_P(EnetInteropRefused, NoConnectionForms) {
    UpstreamEnetOptions options;
    options.checksum = GetParam().checksum;
    options.rangeCoder = GetParam().rangeCoder;
    // These cases run over plain IPv4, and the empty name does no harm because no test is named
    // after this inner setup.
    InteropPair pair(PairSetup{GetParam().oursConnects, false, ""}, options);
    // Long enough for the first connect retransmissions of both implementations.
    EXPECT_FALSE(pair.connect(1500));
    // connect() also returns false when one side alone believes it is connected, so each side's
    // events are checked separately to rule out a half-open connection.
    EXPECT_EQ(pair.count(EVENT_CONNECT), 0u);
    EXPECT_EQ(pair.count(UpstreamEnetEvent::Connect), 0u);
    EXPECT_EQ(pair.ours->connectedPeers, 0u);
}

INSTANTIATE_TEST_SUITE_P(UpstreamOptions, EnetInteropRefused,
                         ::testing::Values(NegativeSetup{true, true, false, "OursConnectsUpstreamChecksum"},
                                           NegativeSetup{true, false, true, "OursConnectsUpstreamRangeCoder"},
                                           NegativeSetup{false, true, false, "OursAcceptsUpstreamChecksum"},
                                           NegativeSetup{false, false, true,
                                                         "OursAcceptsUpstreamRangeCoder"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
