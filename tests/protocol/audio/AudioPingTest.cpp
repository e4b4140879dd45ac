#include "audio/AudioStream.h"

#include "connection/Connection.h"
#include "DatagramSink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

using twtest::DatagramSink;
using twtest::ReceivedDatagram;

namespace {

class AudioPingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sink.bound());
        ConnectionState& c = connectionState;
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        remote.sin_port = htons(48010);
        c.remoteAddress = {};
        memcpy(&c.remoteAddress, &remote, sizeof(remote));
        c.remoteAddressLength = sizeof(remote);
        c.localAddress = {};
        memcpy(&c.localAddress, &remote, sizeof(remote));
        c.localAddressLength = sizeof(remote);
        c.audioPort = sink.port();
        memset(c.audioPingPayload, 0, sizeof(c.audioPingPayload));
        ASSERT_EQ(audioStreamInit(), 0);
    }
    void TearDown() override { audioStreamCleanup(); }

    DatagramSink sink;
};

TEST_F(AudioPingTest, SendsPayloadAndCounterFromTheBoundSocket) {
    memcpy(connectionState.audioPingPayload, "0123456789abcdef", 16);
    ASSERT_EQ(startAudioPing(), 0);
    ASSERT_TRUE(sink.waitForCount(3));
    std::vector<ReceivedDatagram> pings = sink.datagrams();
    for (uint32_t i = 0; i < 3; ++i) {
        std::string counter = {0, 0, 0, static_cast<char>(i + 1)};
        EXPECT_EQ(pings[i].bytes, "0123456789abcdef" + counter);
        EXPECT_EQ(pings[i].source.sin_addr.s_addr, htonl(INADDR_LOOPBACK)); // the local address bound
        EXPECT_EQ(pings[i].source.sin_port, pings[0].source.sin_port);      // one socket throughout
    }
}

TEST_F(AudioPingTest, SaysPingWithoutPayload) {
    ASSERT_EQ(startAudioPing(), 0);
    ASSERT_TRUE(sink.waitForCount(1));
    EXPECT_EQ(sink.datagrams()[0].bytes, "PING");
}

TEST_F(AudioPingTest, SocketErrorWhenTheLocalAddressCannotBeBound) {
    // A local address of the other family cannot be bound to an IPv4 socket.
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_loopback;
    connectionState.localAddress = {};
    memcpy(&connectionState.localAddress, &local, sizeof(local));
    connectionState.localAddressLength = sizeof(local);
    EXPECT_GT(startAudioPing(), 0);
}

TEST_F(AudioPingTest, CleanupIsSafeWithoutPingAndTwice) {
    audioStreamCleanup();
    audioStreamCleanup();
    ASSERT_EQ(audioStreamInit(), 0);
    ASSERT_EQ(startAudioPing(), 0);
    audioStreamCleanup();
    audioStreamCleanup();
}

} // namespace
