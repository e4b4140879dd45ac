// The test host's video packetizer and sender at the limits of the wire format: a frame is spread over at
// most four FEC blocks of at most 255 data shards, or 1023 when asked, a block that has no room for its
// parity within 255 shards carries less, and a frame larger than that is refused with a reason, never
// thrown out of the sender thread. What the
// packetizer sends is checked against the core's RTP video queue, which rebuilds lost shards.
#include "UdpReceiveQueue.h"
#include "VideoHarness.h"
#include "VideoSender.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace twtest {
namespace {

using twtesthost::VideoDatagram;
using twtesthost::VideoFaultInjector;
using twtesthost::VideoFaultScript;
using twtesthost::VideoPacketizer;
using twtesthost::VideoPacketizerConfig;

constexpr int kPacketSize = 256; // 240 bytes of frame per packet
constexpr int kChunk = kPacketSize - 16;
constexpr int kHeader = 8;

VideoHost av1Host() {
    VideoHost host;
    host.format = VFMT_AV1;
    host.packetSize = kPacketSize;
    return host;
}

uint32_t fecInfoOf(const VideoDatagram& d) {
    const uint8_t* v = d.bytes.data() + 12 + 12;
    return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}

struct BlockShape {
    int data = 0;
    int parity = 0;
    int percentage = 0;
};

// The blocks of one frame's datagrams, as their FEC info describes them.
std::map<int, BlockShape> blocksOf(const std::vector<VideoDatagram>& datagrams) {
    std::map<int, BlockShape> blocks;
    for (const VideoDatagram& d : datagrams) {
        BlockShape& shape = blocks[d.block];
        shape.data = int(fecInfoOf(d) >> 22);
        shape.percentage = int(fecInfoOf(d) >> 4 & 0xFF);
        shape.parity += d.parity ? 1 : 0;
    }
    return blocks;
}

struct LargeFrameCase {
    const char* name;
    size_t frameBytes;
    int fecPercentage; // configured
    int dataPerBlock;  // what each of the four blocks must carry
    int percentage;    // and with what FEC percentage
    int largestBlock = 255;
};

class LargeFrameTest : public ::testing::TestWithParam<LargeFrameCase> {};

// A frame beyond four blocks of the configured size is spread over four larger blocks; each keeps as much
// of its parity as 255 shards allow. Losing every parity shard's worth of data in each block, it still
// arrives whole; blocks beyond 255 shards have no parity and arrive whole when nothing is lost.
TEST_P(LargeFrameTest, SpreadOverFourBlocksAndRebuilt) {
    const LargeFrameCase& c = GetParam();
    VideoReceiveHarness harness(av1Host());
    ASSERT_TRUE(harness.ready());
    VideoPacketizerConfig config = packetizerFor(av1Host());
    config.fecPercentage = c.fecPercentage;
    config.largestBlock = c.largestBlock;
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(3, c.frameBytes);

    for (const auto& frame : frames) {
        std::string error;
        auto datagrams = packetizer.packetize(frame, &error);
        ASSERT_FALSE(datagrams.empty()) << error;
        auto blocks = blocksOf(datagrams);
        ASSERT_EQ(blocks.size(), 4u);
        for (const auto& [index, shape] : blocks) {
            EXPECT_EQ(shape.data, c.dataPerBlock) << "block " << index;
            EXPECT_EQ(shape.percentage, c.percentage) << "block " << index;
            EXPECT_EQ(shape.parity, (c.percentage * shape.data + 99) / 100) << "block " << index;
            if (shape.parity > 0) {
                EXPECT_LE(shape.data + shape.parity, 255) << "block " << index;
            }
        }
        VideoFaultScript script;
        script.seed = frame.frameNumber;
        script.dropIf = [&](const VideoDatagram& d) { return !d.parity && d.shard < blocks[d.block].parity; };
        VideoFaultInjector faults(script);
        harness.addAll(faults.apply(std::move(datagrams)));
        auto units = harness.takeUnits();
        ASSERT_EQ(units.size(), 1u) << "frame " << frame.frameNumber;
        EXPECT_TRUE(units[0].bytes == frame.data) << "frame " << frame.frameNumber;
    }
    EXPECT_TRUE(ControlCallRecorder::requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeFrameTest,
    ::testing::Values(
        LargeFrameCase{"ConfiguredParity", size_t(4 * 150 * kChunk - kHeader - 100), 20, 150, 20},
        LargeFrameCase{"LessParity", size_t(4 * 230 * kChunk - kHeader - 100), 20, 230, 10},
        LargeFrameCase{"NoRoomForParity", size_t(4 * 255 * kChunk - kHeader), 20, 255, 0},
        LargeFrameCase{"BlocksBeyond255Shards", size_t(4 * 700 * kChunk - kHeader - 100), 20, 700, 0, 1023},
        LargeFrameCase{"LargestBlocks", size_t(4 * 1023 * kChunk - kHeader), 0, 1023, 0, 1023}),
    [](const auto& info) { return std::string(info.param.name); });

struct TooLargeCase {
    const char* name;
    bool multiFec;
    int largestBlock;
    size_t maxFrameBytes;
};

class TooLargeFrameTest : public ::testing::TestWithParam<TooLargeCase> {};

// One byte more than the blocks carry is refused with the reason, and uses up none of the stream's
// numbering: the next frame goes out as if the refused one had never been offered.
TEST_P(TooLargeFrameTest, RefusedWithAReason) {
    const TooLargeCase& c = GetParam();
    VideoPacketizerConfig config = packetizerFor(av1Host());
    config.multiFec = c.multiFec;
    config.largestBlock = c.largestBlock;
    VideoPacketizer packetizer(config);
    EXPECT_EQ(packetizer.maxFrameBytes(), c.maxFrameBytes);
    auto frames = randomFrames(2, c.maxFrameBytes + 1);

    std::string error;
    EXPECT_TRUE(packetizer.packetize(frames[0], &error).empty());
    EXPECT_NE(error.find("frame 1: " + std::to_string(c.maxFrameBytes + 1) + " bytes"), std::string::npos)
        << error;
    EXPECT_NE(error.find(std::to_string(c.maxFrameBytes)), std::string::npos) << error;
    EXPECT_TRUE(packetizer.packetize(frames[1]).empty());

    frames[1].data.resize(c.maxFrameBytes);
    auto datagrams = packetizer.packetize(frames[1], &error);
    ASSERT_FALSE(datagrams.empty()) << error;
    EXPECT_EQ(datagrams[0].sequenceNumber, 0);
    EXPECT_EQ(datagrams[0].bytes[12], 0); // the stream packet index, in the top three bytes of the word
    EXPECT_EQ(datagrams[0].bytes[13] | datagrams[0].bytes[14] | datagrams[0].bytes[15], 0);
    EXPECT_EQ(blocksOf(datagrams).size(), c.multiFec ? 4u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, TooLargeFrameTest,
    ::testing::Values(TooLargeCase{"FourBlocks", true, 255, 4 * 255 * kChunk - kHeader},
                      TooLargeCase{"OneBlockBefore7_1_431", false, 255, 255 * kChunk - kHeader},
                      TooLargeCase{"FourLargestBlocks", true, 1023, 4 * 1023 * kChunk - kHeader},
                      TooLargeCase{"OneLargestBlockBefore7_1_431", false, 1023, 1023 * kChunk - kHeader}),
    [](const auto& info) { return std::string(info.param.name); });

// A client's UDP socket on loopback that has pinged the sender.
class PingingClient {
  public:
    PingingClient() : m_socket(socket(AF_INET, SOCK_DGRAM, 0)) {
        m_address.sin_family = AF_INET;
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(m_address);
        m_bound = bind(m_socket, reinterpret_cast<sockaddr*>(&m_address), sizeof(m_address)) == 0 &&
                  getsockname(m_socket, reinterpret_cast<sockaddr*>(&m_address), &length) == 0;
    }
    ~PingingClient() { close(m_socket); }

    bool bound() const { return m_bound; }
    uint16_t port() const { return ntohs(m_address.sin_port); }
    sockaddr_storage address() const {
        sockaddr_storage storage{};
        memcpy(&storage, &m_address, sizeof(m_address));
        return storage;
    }
    bool ping(uint16_t port) {
        sockaddr_in to = m_address;
        to.sin_port = htons(port);
        return sendto(m_socket, "PING", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 4;
    }
    // The next datagram, or empty after the time-out.
    std::vector<uint8_t> receive(int timeoutMs = 10000) {
        pollfd ready{m_socket, POLLIN, 0};
        std::vector<uint8_t> bytes(65536);
        if (poll(&ready, 1, timeoutMs) != 1) {
            return {};
        }
        bytes.resize(size_t(std::max<ssize_t>(0, recv(m_socket, bytes.data(), bytes.size(), 0))));
        return bytes;
    }

  private:
    int m_socket;
    sockaddr_in m_address{};
    bool m_bound = false;
};

// The socket table shows what waits in a client's receive queue, and nothing for a port nobody holds.
TEST(UdpReceiveQueueTest, ShowsQueuedBytesOfALoopbackSocket) {
    PingingClient client;
    ASSERT_TRUE(client.bound());
    EXPECT_EQ(twtesthost::udpReceiveQueueBytes(client.address()), 0);
    PingingClient sender;
    ASSERT_TRUE(sender.bound());
    ASSERT_TRUE(sender.ping(client.port()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (twtesthost::udpReceiveQueueBytes(client.address()) <= 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(twtesthost::udpReceiveQueueBytes(client.address()), 0);
    EXPECT_EQ(client.receive().size(), 4u);
    EXPECT_EQ(twtesthost::udpReceiveQueueBytes(client.address()), 0);

    sockaddr_storage nobody = client.address();
    reinterpret_cast<sockaddr_in&>(nobody).sin_addr.s_addr = htonl(0x7F0000FE);
    EXPECT_EQ(twtesthost::udpReceiveQueueBytes(nobody), -1);
}

// A frame too large for the wire format in the middle of a stream is logged and skipped by the sender
// thread: the frames around it arrive, the stream reports that not everything was sent, and why.
TEST(VideoSenderTest, RefusedFrameIsSkippedAndTheStreamGoesOn) {
    twtesthost::VideoSender sender;
    ASSERT_TRUE(sender.start());
    PingingClient client;
    ASSERT_TRUE(client.bound());
    ASSERT_TRUE(client.ping(sender.port()));

    VideoPacketizerConfig config = packetizerFor(av1Host());
    const size_t limit = VideoPacketizer(config).maxFrameBytes();
    auto frames = randomFrames(3, 100);
    frames[1].data.resize(limit + 1);
    sender.streamFrames(frames, config, {}, 1);
    EXPECT_FALSE(sender.waitUntilStreamed());
    ASSERT_EQ(sender.refusedFrames().size(), 1u);
    EXPECT_EQ(sender.refusedFrames()[0].rfind("frame 2: ", 0), 0u) << sender.refusedFrames()[0];

    std::vector<uint32_t> framesSeen;
    for (auto datagram = client.receive(); !datagram.empty(); datagram = client.receive(200)) {
        ASSERT_GE(datagram.size(), 32u);
        const uint32_t frame = uint32_t(datagram[16]) | uint32_t(datagram[17]) << 8;
        if (framesSeen.empty() || framesSeen.back() != frame) {
            framesSeen.push_back(frame);
        }
    }
    EXPECT_EQ(framesSeen, (std::vector<uint32_t>{1, 3}));
}

} // namespace
} // namespace twtest
