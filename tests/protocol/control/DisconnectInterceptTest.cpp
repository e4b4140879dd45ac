// The control host's receive filter takes only the connected host's own disconnect.
#include "CallbackRecorder.h"
#include "control/ControlTransport.h"
#include "CoreLog.h"
#include "EnetHost.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <vector>

namespace {

ENET_ADDRESS ipv4(const char* text, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, text, &address.sin_addr);
    ENET_ADDRESS out;
    enetAddressSetAddress(&out, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    return out;
}

constexpr uint8_t kPeerTag = 2;

// Header with sent time (peer ID 0, our tag), then a disconnect command with data 0.
std::vector<uint8_t> hostDisconnect() {
    return {
        static_cast<uint8_t>(0x80 | (kPeerTag << 4)), 0x00, 0x12, 0x34, 0x84, 0xFF, 0x00, 0x03, 0, 0, 0, 0};
}

struct InterceptCase {
    const char* name;
    std::vector<uint8_t> datagram;
    ENET_ADDRESS from;
    bool connected;
    bool intercepted;
};

std::vector<uint8_t> with(std::vector<uint8_t> bytes, size_t index, uint8_t value) {
    bytes[index] = value;
    return bytes;
}

std::vector<uint8_t> resized(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

const ENET_ADDRESS kHost = ipv4("127.0.0.1", 47999);

class DisconnectInterceptTest : public ::testing::TestWithParam<InterceptCase> {};

TEST_P(DisconnectInterceptTest, TakesOnlyTheHostsOwnDisconnect) {
    const InterceptCase& c = GetParam();
    twtest::CallbackRecorder::instance().reset();
    setCoreLogSink(twtest::CallbackRecorder::instance().connectionCallbacks().onLog);
    ENET_HOST* host = enetHostCreate(AF_INET, nullptr, 1, 48, 0, 0);
    ASSERT_NE(host, nullptr);
    ENET_PEER* peer = &host->peers[0];
    peer->state = c.connected ? PEER_CONNECTED : PEER_CONNECTING;
    peer->incomingConnectionTag = kPeerTag;
    peer->address = kHost;

    host->receivedData = c.datagram.data();
    host->receivedDataLength = c.datagram.size();
    host->receivedAddress = c.from;
    EXPECT_EQ(enetDisconnectIntercept(host, nullptr), c.intercepted ? 1 : 0);
    auto lines = twtest::CallbackRecorder::instance().logLines();
    EXPECT_EQ(lines, c.intercepted ? std::vector<std::string>{"ENet disconnect event pending"}
                                   : std::vector<std::string>{});

    peer->state = PEER_DISCONNECTED;
    enetHostDestroy(host);
    setCoreLogSink(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, DisconnectInterceptTest,
    ::testing::Values(
        InterceptCase{"host_disconnect", hostDisconnect(), kHost, true, true},
        // An unacknowledged (unsequenced) disconnect of the host is taken as well.
        InterceptCase{"unsequenced_disconnect", with(hostDisconnect(), 4, 0x44), kHost, true, true},
        InterceptCase{"other_port", hostDisconnect(), ipv4("127.0.0.1", 47998), true, false},
        InterceptCase{"other_address", hostDisconnect(), ipv4("127.0.0.2", 47999), true, false},
        InterceptCase{"other_peer_id", with(hostDisconnect(), 1, 0x01), kHost, true, false},
        InterceptCase{"other_connection_tag", with(hostDisconnect(), 0, 0x80 | (1 << 4)), kHost, true, false},
        InterceptCase{"no_sent_time", with(hostDisconnect(), 0, kPeerTag << 4), kHost, true, false},
        InterceptCase{"ping", with(hostDisconnect(), 4, 0x85), kHost, true, false},
        InterceptCase{"eleven_bytes", resized(hostDisconnect(), 11), kHost, true, false},
        InterceptCase{"thirteen_bytes", resized(hostDisconnect(), 13), kHost, true, false},
        InterceptCase{"peer_not_connected", hostDisconnect(), kHost, false, false}),
    [](const ::testing::TestParamInfo<InterceptCase>& info) { return info.param.name; });

} // namespace
