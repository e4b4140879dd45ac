// Addresses, host creation, the local address replies leave from, and waking a waiting host.
#include "RawSession.h"

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <chrono>
#include <thread>

using namespace enettest;

namespace {

ENET_ADDRESS ipv6(const char* text, uint16_t port, uint32_t scope, uint32_t flow) {
    ENET_ADDRESS address = makeAddress(text, port);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address.address);
    in6->sin6_scope_id = scope;
    in6->sin6_flowinfo = flow;
    return address;
}

TEST(EnetAddress, Equality) {
    struct Case {
        const char* name;
        ENET_ADDRESS a, b;
        bool equal;
    };
    ENET_ADDRESS unknown{};
    const Case cases[] = {
        {"same IPv4", makeAddress("127.0.0.1", 5), makeAddress("127.0.0.1", 5), true},
        {"IPv4 port", makeAddress("127.0.0.1", 5), makeAddress("127.0.0.1", 6), false},
        {"IPv4 address", makeAddress("127.0.0.1", 5), makeAddress("127.0.0.2", 5), false},
        {"IPv6 scope and flow ignored", ipv6("fe80::1", 5, 1, 0), ipv6("fe80::1", 5, 2, 9), true},
        {"IPv6 port", ipv6("::1", 5, 0, 0), ipv6("::1", 6, 0, 0), false},
        {"IPv6 address", ipv6("::1", 5, 0, 0), ipv6("::2", 5, 0, 0), false},
        {"IPv4 against its mapped form", makeAddress("127.0.0.1", 5), makeAddress("::ffff:127.0.0.1", 5),
         false},
        {"unknown family", unknown, unknown, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enetAddressEqual(&c.a, &c.b), c.equal) << c.name;
    }
}

TEST(EnetAddress, SettersAndAny) {
    ENET_ADDRESS address{};
    EXPECT_EQ(enetAddressSetPort(&address, 1), -1) << "no family yet";
    sockaddr_storage big{};
    EXPECT_EQ(enetAddressSetAddress(&address, reinterpret_cast<sockaddr*>(&big), 129), -1);
    EXPECT_TRUE(enetAddressIsAny(&(address = makeAddress("0.0.0.0", 1))));
    EXPECT_TRUE(enetAddressIsAny(&(address = makeAddress("::", 1))));
    EXPECT_FALSE(enetAddressIsAny(&(address = makeAddress("::ffff:0.0.0.0", 1))));
    EXPECT_FALSE(enetAddressIsAny(&(address = makeAddress("127.0.0.1", 1))));
}

TEST(EnetHostCreate, LimitsPeersAndChannels) {
    EXPECT_EQ(enetHostCreate(AF_INET, nullptr, 4096, 1, 0, 0), nullptr);
    struct Case {
        size_t limit, expected;
    };
    for (const Case c : {Case{0, 255}, Case{256, 255}, Case{48, 48}, Case{1, 1}}) {
        HostPtr host(enetHostCreate(AF_INET6, nullptr, 2, c.limit, 0, 0));
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->channelLimit, c.expected) << c.limit;
        EXPECT_EQ(host->mtu, 900u);
        EXPECT_EQ(host->peers[1].incomingPeerID, 1);
    }
    HostPtr host = createHost(AF_INET, "127.0.0.1", 0, 4095);
    ASSERT_NE(host, nullptr);
    EXPECT_NE(boundPort(host.get()), 0) << "the bound address is read back";
    EXPECT_FALSE(host->pinLocalAddress);
    EXPECT_EQ(createHost(AF_INET, "127.0.0.1", boundPort(host.get())), nullptr) << "port in use";
}

TEST(EnetSocketOptions, UnknownOptionsFail) {
    ENET_SOCKET socket = enetSocketCreate(AF_INET, SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(socket, ENET_SOCKET_INVALID);
    EXPECT_EQ(enetSocketSetOption(socket, static_cast<ENET_SOCKET_OPTION>(2), 1), -1);
    EXPECT_EQ(enetSocketSetOption(socket, static_cast<ENET_SOCKET_OPTION>(8), 1), -1);
    EXPECT_EQ(enetSocketSetOption(socket, SOCKOPT_RCVTIMEO, 250), 0);
    EXPECT_EQ(enetSocketSetOption(socket, SOCKOPT_TTL, 9), 0);
    enetSocketDestroy(socket);
    enetSocketDestroy(ENET_SOCKET_INVALID);
}

// A host bound to the unspecified address answers each peer from the local address at which that
// peer's datagrams arrived; without pinning, the system would pick 127.0.0.1.
struct PinCase {
    const char* name;
    int hostFamily;
    const char* bindText;
    int rawFamily;
    const char* rawText;
    const char* dialText; // the host's address as the raw peer sends to it
    const char* expectedSource;
};

class EnetPinnedLocalAddress : public ::testing::TestWithParam<PinCase> {};

TEST_P(EnetPinnedLocalAddress, RepliesLeaveFromTheAddressDatagramsArrivedAt) {
    const PinCase& c = GetParam();
    HostPtr host = createHost(c.hostFamily, c.bindText, 0);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->pinLocalAddress);
    // Marks travel in the same control data as the packet information.
    ASSERT_EQ(enetSocketSetOption(host->socket, SOCKOPT_QOS, 1), 0);
    RawUdpPeer raw(c.rawFamily, c.rawText);
    raw.sendTo(c.dialText, boundPort(host.get()),
               WireBuilder(0xFFF, 0, uint16_t(1)).connect(1, 0, 1400, 2, 0x11223344, 0x55).bytes());
    OurEvent event;
    EXPECT_EQ(serviceOnce(host.get(), &event, 0), 0);
    auto reply = raw.receive(1000);
    ASSERT_TRUE(reply);
    ASSERT_NE(reply->find(W_VERIFY_CONNECT), nullptr);
    EXPECT_EQ(reply->source, c.expectedSource);
    EXPECT_EQ(reply->trafficClass, (56 << 2) | 1);
    enetSocketSetOption(host->socket, SOCKOPT_QOS, 0);
    EXPECT_EQ(reply->find(W_VERIFY_CONNECT)->u32(8), 900u) << "the smaller MTU of the two";

    // The connection completes when the raw side acknowledges the verify connect.
    const WireCommand& verify = *reply->find(W_VERIFY_CONNECT);
    uint16_t ourIndex = verify.u16(4);
    WireBuilder ack(ourIndex, verify.bytes[7], std::nullopt);
    ack.ack(0xFF, verify.reliable(), reply->sentTime);
    raw.sendTo(c.dialText, boundPort(host.get()), ack.bytes());
    ASSERT_EQ(serviceOnce(host.get(), &event, 0), 1);
    EXPECT_EQ(event.type, EVENT_CONNECT);
    EXPECT_EQ(event.data, 0x55u);
}

INSTANTIATE_TEST_SUITE_P(Families, EnetPinnedLocalAddress,
                         ::testing::Values(PinCase{"Ipv4", AF_INET, "0.0.0.0", AF_INET, "127.0.0.1",
                                                   "127.0.0.5", "127.0.0.5"},
                                           PinCase{"Ipv4OnDualStack", AF_INET6, "::", AF_INET, "127.0.0.1",
                                                   "127.0.0.6", "127.0.0.6"},
                                           PinCase{"Ipv6", AF_INET6, "::", AF_INET6, "::1", "::1", "::1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A datagram lost to a transient send failure leaves the host running. The failure here is a local address
// that went away (the one the peer's datagrams last arrived at, which the pinned host sends from): the
// service call goes on, the unreliable packet of that datagram is lost, and the reliable one goes out again
// once the peer is heard at an address of ours.
struct TransientCase {
    const char* name;
    int family;
    const char* bindText;
    const char* rawText;
    const char* vanished;
};

class EnetTransientSendError : public ::testing::TestWithParam<TransientCase> {};

TEST_P(EnetTransientSendError, HostGoesOn) {
    const TransientCase& c = GetParam();
    SimulatedClock clock(1000000);
    HostPtr host = createHost(c.family, c.bindText, 0);
    ASSERT_NE(host, nullptr);
    RawUdpPeer raw(c.family, c.rawText);
    ENET_ADDRESS address = makeAddress(c.rawText, raw.port());
    ENET_PEER* peer = enetHostConnect(host.get(), &address, 1, 0);
    RawSession session;
    ASSERT_TRUE(acceptFromRaw(host.get(), raw, &session, 1));
    clock.advance(1);
    for (const auto& d : serviceAndCollect(host.get(), raw, nullptr)) {
        acknowledgeAll(session, d);
    }
    clock.advance(1);
    serviceAndCollect(host.get(), raw, nullptr);
    ASSERT_EQ(addressText(peer->localAddress), c.rawText);

    peer->localAddress = makeAddress(c.vanished, 0);
    ASSERT_EQ(sendBytes(peer, 0, {'r'}, PACKET_RELIABLE), 0);
    ASSERT_EQ(sendBytes(peer, 0, {'u'}, 0), 0);
    clock.advance(1);
    OurEvent event;
    ASSERT_EQ(serviceOnce(host.get(), &event, 0), 0) << "the failed send fails the service call";
    if (!raw.drain().empty()) {
        GTEST_SKIP() << "this system sends from addresses it does not have";
    }
    EXPECT_EQ(peer->state, PEER_CONNECTED);

    session.send(session.datagram(uint16_t(clock.now())).ping(session.nextPeerReliable));
    bool reliable = false, unreliable = false, acknowledged = false;
    for (int i = 0; i < 2000 && !reliable; ++i) {
        clock.advance(1);
        for (const auto& d : serviceAndCollect(host.get(), raw, nullptr)) {
            EXPECT_EQ(d.source, c.rawText);
            acknowledged = acknowledged || d.find(W_ACK) != nullptr;
            reliable = reliable || d.find(W_RELIABLE) != nullptr;
            unreliable = unreliable || d.find(W_UNRELIABLE) != nullptr;
        }
    }
    EXPECT_TRUE(acknowledged) << "the ping";
    EXPECT_TRUE(reliable) << "the reliable packet, retransmitted";
    EXPECT_FALSE(unreliable) << "the unreliable packet went down with the failed datagram";
    EXPECT_EQ(peer->state, PEER_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Families, EnetTransientSendError,
                         ::testing::Values(TransientCase{"Ipv4", AF_INET, "0.0.0.0", "127.0.0.1",
                                                         "203.0.113.77"},
                                           TransientCase{"Ipv6", AF_INET6, "::", "::1", "2001:db8::77"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnetPinnedLocalAddressConnecting, SendsWithoutPacketInformationUntilTheFirstReply) {
    HostPtr host = createHost(AF_INET, "0.0.0.0", 0);
    ASSERT_NE(host, nullptr);
    RawUdpPeer raw(AF_INET, "127.0.0.1");
    ENET_ADDRESS address = makeAddress("127.0.0.1", raw.port());
    ENET_PEER* peer = enetHostConnect(host.get(), &address, 1, 0);
    EXPECT_EQ(enetAddressFamily(&peer->localAddress), 0);
    RawSession session;
    ASSERT_TRUE(acceptFromRaw(host.get(), raw, &session, 1))
        << "the connect went out with no local address known";
    EXPECT_EQ(addressText(peer->localAddress), "127.0.0.1");
}

TEST(EnetHostWait, InterruptEndsAWaitFromAnotherThread) {
    HostPtr host = createHost(AF_INET, "127.0.0.1", 0);
    ASSERT_NE(host, nullptr);
    // Made while nothing waits: the next wait ends at once.
    enetHostInterrupt(host.get());
    uint32_t condition = WAIT_RECEIVE;
    ASSERT_EQ(enetHostWait(host.get(), &condition, 60000), 0);
    EXPECT_EQ(condition, WAIT_INTERRUPT);

    auto begin = std::chrono::steady_clock::now();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        enetHostInterrupt(host.get());
    });
    OurEvent event;
    EXPECT_EQ(serviceOnce(host.get(), &event, 60000), 0);
    waker.join();
    // Far below the 60 s the call would otherwise take.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));

    RawUdpPeer raw(AF_INET, "127.0.0.1");
    raw.sendTo("127.0.0.1", boundPort(host.get()), {1, 2, 3});
    condition = WAIT_RECEIVE;
    ASSERT_EQ(enetHostWait(host.get(), &condition, 60000), 0);
    EXPECT_EQ(condition, WAIT_RECEIVE);
}

TEST(EnetReceiveFilter, SeesEveryDatagramFirst) {
    HostPtr host = createHost(AF_INET, "127.0.0.1", 0);
    static std::vector<std::vector<uint8_t>> seen;
    static std::string from;
    seen.clear();
    host->receiveFilter = [](ENET_HOST* h, ENET_EVENT*) -> int {
        seen.emplace_back(h->receivedData, h->receivedData + h->receivedDataLength);
        from = addressText(h->receivedAddress);
        ENET_PROTOCOL_HEADER_INFO header;
        return enetProtocolReadHeader(h->receivedData, h->receivedDataLength, &header) &&
                       header.peerID == 0x123
                   ? -1
                   : 1;
    };
    RawUdpPeer raw(AF_INET, "127.0.0.1");
    auto connect = WireBuilder(0xFFF, 0, uint16_t(1)).connect(1, 0, 1400, 2, 1, 0).bytes();
    raw.sendTo("127.0.0.1", boundPort(host.get()), connect);
    OurEvent event;
    EXPECT_EQ(serviceOnce(host.get(), &event, 0), 0);
    EXPECT_EQ(seen, std::vector<std::vector<uint8_t>>{connect});
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_FALSE(raw.receive(0)) << "a consumed datagram never reaches the engine";
    EXPECT_EQ(host->peers[0].state, PEER_DISCONNECTED);

    raw.sendTo("127.0.0.1", boundPort(host.get()), WireBuilder(0x123, 0, std::nullopt).bytes());
    EXPECT_EQ(serviceOnce(host.get(), &event, 0), -1) << "a filter error fails the service call";
}

} // namespace
