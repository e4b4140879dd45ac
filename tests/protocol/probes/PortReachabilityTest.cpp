#include "StreamCore.h"

#include "LogCapture.h"
#include "PortTestServer.h"
#include "probes/PortReachability.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using twtest::LogCapture;
using twtest::PortTestServer;

namespace {

// ---- Flag helpers ---------------------------------------------------------------------------------------

TEST(PortFlagsTest, FailuresPointAtTheirPorts) {
    EXPECT_EQ(ScPortFlagsForStage(STAGE_RTSP_HANDSHAKE), 0xC04u);
    EXPECT_EQ(ScPortFlagsForStage(STAGE_CONTROL_STREAM_START), 0x200u);
    EXPECT_EQ(ScPortFlagsForStage(STAGE_VIDEO_STREAM_START), 0u);
    EXPECT_EQ(ScPortFlagsForTermination(SC_ERR_NO_VIDEO_TRAFFIC), 0x500u);
    EXPECT_EQ(ScPortFlagsForTermination(SC_ERR_NO_VIDEO_FRAME), 0u);

    const uint16_t ports[12] = {47984, 47989, 48010, 0, 0, 0, 0, 0, 47998, 47999, 48000, 48010};
    for (int bit = 0; bit < 12; ++bit) {
        EXPECT_EQ(ScPortForFlagBit(bit), ports[bit]) << "bit " << bit;
    }
    EXPECT_EQ(ScPortForFlagBit(12), 0);
    EXPECT_EQ(ScPortForFlagBit(-1), 0);
}

struct FormatCase {
    uint32_t flags;
    const char* separator;
    int size;
    const char* text;
};

class PortFlagsFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PortFlagsFormatTest, WritesWholeEntriesFromBitZeroUp) {
    const FormatCase& c = GetParam();
    char buffer[256];
    memset(buffer, 'x', sizeof(buffer));
    ScFormatPortFlags(c.flags, c.separator, buffer, c.size);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.size], 'x'); // nothing past the given size
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PortFlagsFormatTest,
    ::testing::Values(FormatCase{0xC04, ", ", 64, "TCP 48010, UDP 48000, UDP 48010"},
                      FormatCase{
                          PORT_FLAGS_ALL, ", ", 128,
                          "TCP 47984, TCP 47989, TCP 48010, UDP 47998, UDP 47999, UDP 48000, UDP 48010"},
                      FormatCase{0x003, nullptr, 64, "TCP 47984TCP 47989"}, FormatCase{0, ", ", 64, ""},
                      FormatCase{0xC04, ", ", 21, "TCP 48010, UDP 48000"},
                      FormatCase{0xC04, ", ", 20, "TCP 48010"}, FormatCase{0x400, ", ", 9, ""},
                      FormatCase{0x1008 | 0x001, ", ", 64, "TCP 47984"}));

// ---- The reachability test against a loopback test server ---------------------------------------------

const std::vector<uint16_t> kTcpPorts = {47984, 47989, 48010};
const std::vector<uint16_t> kUdpPorts = {47998, 47999, 48000, 48010};

class PortReachabilityTest : public ::testing::Test {
  protected:
    void SetUp() override { LogCapture::install(); }
    void TearDown() override { LogCapture::uninstall(); }
};

// Every port answers: nothing fails, and each UDP port got the test datagram three times.
TEST_F(PortReachabilityTest, AllPortsAnswer) {
    PortTestServer server("127.0.77.1", kTcpPorts, kUdpPorts);
    EXPECT_EQ(ScTestPortReachability("127.0.77.1", server.lookupPort(), PORT_FLAGS_ALL), 0)
        << LogCapture::dump();

    std::vector<uint8_t> expected(PORT_TEST_DATAGRAM_SIZE, 0);
    memcpy(expected.data(), "tidewatch-ctest", 15);
    ASSERT_TRUE(server.waitForDatagrams(3));
    const auto datagrams = server.datagrams();
    for (uint16_t port : kUdpPorts) {
        ASSERT_EQ(datagrams.count(port), 1u) << port;
        ASSERT_EQ(datagrams.at(port).size(), 3u) << port;
        for (const auto& datagram : datagrams.at(port)) {
            EXPECT_EQ(datagram, expected);
        }
    }
    EXPECT_EQ(LogCapture::count("TCP port 47989 test successful\n"), 1);
    EXPECT_EQ(LogCapture::count("UDP port 48000 test successful\n"), 1);
}

// A UDP port that never echoes counts as failed once the 3 seconds are over.
TEST_F(PortReachabilityTest, SilentUdpPortFailsAfterTheTimeout) {
    PortTestServer server("127.0.77.2", {}, {47998});
    EXPECT_EQ(
        ScTestPortReachability("127.0.77.2", server.lookupPort(), PORT_FLAG_UDP_47998 | PORT_FLAG_UDP_48000),
        int(PORT_FLAG_UDP_48000));
    EXPECT_EQ(LogCapture::count("Connection timed out after 3 seconds\n"), 1) << LogCapture::dump();
}

// A refused TCP port fails without waiting for the timeout.
TEST_F(PortReachabilityTest, RefusedTcpPortFails) {
    PortTestServer server("127.0.77.3", {47984}, {});
    EXPECT_EQ(
        ScTestPortReachability("127.0.77.3", server.lookupPort(), PORT_FLAG_TCP_47984 | PORT_FLAG_TCP_47989),
        int(PORT_FLAG_TCP_47989));
    EXPECT_TRUE(LogCapture::contains("47989") && LogCapture::contains("10061")) << LogCapture::dump();
    EXPECT_EQ(LogCapture::count("Connection timed out after 3 seconds\n"), 0);
}

TEST_F(PortReachabilityTest, NothingToTestOrNoServer) {
    EXPECT_EQ(ScTestPortReachability("127.0.77.4", 1, 0), 0);
    EXPECT_EQ(ScTestPortReachability("127.0.77.4", 1, 0xF000), 0);
    EXPECT_EQ(ScTestPortReachability(nullptr, 443, PORT_FLAGS_ALL), -1);

    // The server's address does not accept the lookup connection.
    twtest::OwnedFd closed = twtest::refusingTcpSocket("127.0.77.4");
    EXPECT_EQ(ScTestPortReachability("127.0.77.4", twtest::localPort(closed.get()), PORT_FLAGS_ALL), -1);
}

} // namespace
