// The control stream of generation 3 and 4 hosts: a send-only TCP connection whose transactions read and
// discard the host's reply.
#include "CallbackRecorder.h"
#include "control/ControlStream.h"
#include "ControlTcpHost.h"
#include "ControlTestConnection.h"
#include "CoreLog.h"
#include "StreamCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace twtest;

// One host generation with its type codes. There are two loopback addresses because the port is
// fixed and each of the two tests runs its own host.
struct TcpCase {
    const char* name;
    int version[4];
    const char* address;
    const char* shortReplyAddress; // a test of its own needs a host of its own on port 47995
    uint16_t startA;
    uint16_t startB;
    Bytes startBPayload;
    uint16_t invalidate;
    uint16_t lossStats;
};

bool hasLogLine(const std::string& line) {
    auto lines = CallbackRecorder::instance().logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The payload of an invalidation request: first, last and a zero, each as 8 little-endian bytes,
// 24 in all. A first frame of 3 is 03 followed by seven zero bytes.
Bytes invalidation(uint64_t first, uint64_t last) {
    Bytes out;
    for (uint64_t value : {first, last, uint64_t{0}}) {
        for (int i = 0; i < 8; i++) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    return out;
}

class ControlTcpTest : public ::testing::TestWithParam<TcpCase> {
  protected:
    // The flags record how far a test got, so a failed assertion is undone just as far. The stream
    // stops before its cleanup, and the host goes last so that it is still there while the client
    // closes.
    void TearDown() override {
        if (m_started) {
            controlStreamStop();
        }
        if (m_initialized) {
            controlStreamCleanup();
        }
        if (m_host) {
            m_host->stop();
        }
        setCoreLogSink(nullptr);
    }

    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE. Host
    // support and the H.264 capability are both set; without them an invalidation would go out as
    // an IDR request.
    void initialize(const TcpCase& c, const char* address) {
        ControlConnection connection;
        std::copy(c.version, c.version + 4, connection.version);
        connection.hostAddress = address;
        connection.hostSupportsRfi = true;
        connection.decoderCapabilities = CAPABILITY_RFI_H264;
        prepareControlConnection(connection);
        ASSERT_EQ(controlStreamInit(), 0);
        m_initialized = true;
    }

    std::unique_ptr<ControlTcpHost> m_host;
    bool m_initialized = false;
    bool m_started = false;
};

TEST_P(ControlTcpTest, StartReportsAndFrameRequests) {
    const TcpCase& c = GetParam();
    m_host = std::make_unique<ControlTcpHost>(c.address);
    // The replies have different lengths, among them an empty one. Each transaction has to read
    // its reply to the end, or the rest would be taken for the start of the next.
    m_host->setReply(c.startA, {1, 2, 3});
    m_host->setReply(c.startB, {});
    m_host->setReply(c.invalidate, {4});
    ASSERT_TRUE(m_host->start());
    ASSERT_NO_FATAL_FAILURE(initialize(c, c.address));
    ASSERT_EQ(controlStreamStart(), 0);
    m_started = true;

    // Frame 9 becomes the frame number in the loss statistics. It is also flagged as a long-term
    // reference, so the check for 0x0350 below proves that no acknowledgement is sent.
    notifyFrameCompleted(9, true);
    ASSERT_TRUE(m_host->waitForMessages(c.lossStats, 3));
    auto messages = m_host->messages();
    EXPECT_EQ(messages[0].type, c.startA);
    EXPECT_EQ(messages[0].payload, (Bytes{0, 0}));
    EXPECT_EQ(messages[1].type, c.startB);
    EXPECT_EQ(messages[1].payload, c.startBPayload);
    EXPECT_EQ(m_host->messages(c.lossStats).back().payload.size(), 32u);

    // These hosts get an IDR request as a repeated Start A, so the count to wait for is 2, the
    // first being the one from the start.
    ScRequestIdrFrame();
    ASSERT_TRUE(m_host->waitForMessages(c.startA, 2));
    requestInvalidateReferenceFrames(3, 4);
    ASSERT_TRUE(m_host->waitForMessages(c.invalidate, 1));
    EXPECT_EQ(m_host->messages(c.invalidate)[0].payload, invalidation(3, 4));
    // Loss statistics keep flowing between the transactions, each message whole.
    size_t stats = m_host->messages(c.lossStats).size();
    // Waiting for two more than the current count makes sure that the report read next was sent
    // after the requests.
    ASSERT_TRUE(m_host->waitForMessages(c.lossStats, stats + 2));
    EXPECT_EQ(readLe64(m_host->messages(c.lossStats).back().payload, 12), 9u);

    EXPECT_EQ(m_host->connectionCount(), 1u);
    EXPECT_EQ(m_host->messages(0x0350).size(), 0u) << "no LTR acknowledgement for these hosts";
    const uint8_t input[] = {0, 0, 0, 4, 1, 2, 3, 4};
    // The tables of these generations have no input data type, so the packet is refused. There is
    // no ENet peer either, hence no round trip time.
    EXPECT_EQ(sendInputPacketOnControlStream(input, sizeof(input), 2, 1, false), -1);
    EXPECT_FALSE(isControlStreamBusy());
    EXPECT_FALSE(ScGetEstimatedRtt(nullptr, nullptr));
}

TEST_P(ControlTcpTest, ShortReplyFailsTheStart) {
    const TcpCase& c = GetParam();
    m_host = std::make_unique<ControlTcpHost>(c.shortReplyAddress);
    m_host->setReply(c.startA, {});
    // The reply announces 10 bytes but carries only 2. Start A is answered normally, so the
    // failure can only come from Start B.
    m_host->setTruncatedReply(c.startB, 10, {1, 2});
    ASSERT_TRUE(m_host->start());
    ASSERT_NO_FATAL_FAILURE(initialize(c, c.shortReplyAddress));
    EXPECT_EQ(controlStreamStart(), -1);
    EXPECT_TRUE(hasLogLine("Start B failed: -1"));
}

INSTANTIATE_TEST_SUITE_P(
    Generations, ControlTcpTest,
    ::testing::Values(
        TcpCase{"generation3",
                {3, 0, 0, 0},
                "127.0.0.41",
                "127.0.0.42",
                0x1407,
                0x1410,
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0},
                0x1404,
                0x140C},
        TcpCase{
            "generation4", {4, 0, 0, 0}, "127.0.0.43", "127.0.0.44", 0x0606, 0x0609, {0}, 0x0604, 0x060A}),
    [](const ::testing::TestParamInfo<TcpCase>& info) { return info.param.name; });

TEST(ControlTcpConnectTest, RefusedConnectionFailsTheStart) {
    ControlTimeoutsScope timeouts;
    ControlConnection connection;
    connection.version[0] = 4;
    connection.version[2] = 0;
    connection.hostAddress = "127.0.0.45";
    prepareControlConnection(connection);
    ASSERT_EQ(controlStreamInit(), 0);
    // Nothing listens on this address. 10061 is the Winsock error WSAECONNREFUSED, passed through
    // as the result. As the start failed, only the cleanup follows, without a stop.
    EXPECT_EQ(controlStreamStart(), 10061);
    controlStreamCleanup();
    setCoreLogSink(nullptr);
}

} // namespace
