// The input stream inside a whole connection: ScStartConnection runs the built-in input stages (and the
// real platform, resolution and local-address stages) against the input sink of a generation 3 host; the
// other streams' stages do nothing here.
#include "CallbackRecorder.h"
#include "connection/StageOperations.h"
#include "input/InputStream.h"
#include "InputSink.h"
#include "StreamCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

using twtest::CallbackRecorder;
using twtest::InputSink;
using twtest::InputSinkCipher;
using twtest::RecordedCall;
using twtest::Slot;

namespace {

constexpr std::chrono::milliseconds kWait{10000};
// The input port is fixed: each test's sink listens on a loopback address of its own in this block.
constexpr uint8_t kInputSinkBlock = 35;

const std::array<uint8_t, 16> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::array<uint8_t, 16> kIv = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                                     0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};

// Generation 3 layouts: relative move magic 6, mouse button magic = action.
const std::string kNudgeForth = "00 00 00 08 06 00 00 00 00 01 00 01";
const std::string kNudgeBack = "00 00 00 08 06 00 00 00 ff ff ff ff";
const std::string kButton = "00 00 00 05 07 00 00 00 01";

int nothing() {
    return 0;
}
void undoNothing() {}
int nothingRtsp(SERVER_INFORMATION*) {
    return 0;
}
int nothingStart(void*, int) {
    return 0;
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        snprintf(digits, sizeof(digits), text.empty() ? "%02x" : " %02x", byte);
        text += digits;
    }
    return text;
}

class InputLifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CallbackRecorder::instance().reset();
        StageOperations ops = builtInStageOperations();
        ops.audioStreamInit = nothing;
        ops.audioStreamCleanup = undoNothing;
        ops.performRtspHandshake = nothingRtsp;
        ops.controlStreamInit = nothing;
        ops.controlStreamCleanup = undoNothing;
        ops.videoStreamInit = nothing;
        ops.videoStreamCleanup = undoNothing;
        ops.controlStreamStart = nothing;
        ops.controlStreamStop = undoNothing;
        ops.videoStreamStart = nothingStart;
        ops.videoStreamStop = undoNothing;
        ops.audioStreamStart = nothingStart;
        ops.audioStreamStop = undoNothing;
        stageOperations = ops;

        ScInitStreamSettings(&settings);
        settings.width = 1280;
        settings.height = 720;
        settings.fps = 60;
        settings.bitrateKbps = 10000;
        settings.packetSize = 1024;
        settings.remoteMode = 0;
        settings.audioConfiguration = AUDIO_LAYOUT_STEREO;
        settings.videoFormats = VFMT_H264;
        memcpy(settings.sessionAesKey, kKey.data(), kKey.size());
        memcpy(settings.sessionAesIv, kIv.data(), kIv.size());
        callbacks = CallbackRecorder::instance().connectionCallbacks();
        hostAddress = sink.listenTcpOnOwnLoopback(kInputSinkBlock, INPUT_STREAM_TCP_PORT);
        ASSERT_FALSE(hostAddress.empty());
    }

    void TearDown() override {
        ScStopConnection();
        stageOperations = builtInStageOperations();
    }

    int startConnection() {
        const std::string url = "rtsp://" + hostAddress + ":48010";
        SERVER_INFORMATION server{hostAddress.c_str(), "3.0.0.0", nullptr, url.c_str(), SCM_H264};
        return ScStartConnection(&server, &settings, &callbacks, nullptr, nullptr, nullptr, 0, nullptr, 0);
    }

    std::vector<std::string> received() {
        std::vector<std::string> hex;
        for (const auto& input : sink.packets()) {
            hex.push_back(hexOf(input.packet));
        }
        return hex;
    }

    std::string hostAddress;
    STREAM_SETTINGS settings;
    CONNECTION_CALLBACKS callbacks;
    InputSink sink{InputSinkCipher::Cbc, kKey, kIv};
};

// The connection nudges the pointer once it runs: +1,+1 and back. When both moves wait together they
// merge to nothing, which is as good for the host; either way input flows afterwards.
TEST_F(InputLifecycleTest, ConnectionNudgesThePointerAndInputFlows) {
    ASSERT_EQ(startConnection(), 0);
    ASSERT_EQ(CallbackRecorder::instance().count(Slot::Connected), 1u);
    ASSERT_EQ(ScQueueMouseButton(BUTTON_ACTION_PRESS, BUTTON_LEFT), 0);

    ASSERT_TRUE(sink.waitForPackets(1, kWait));
    ASSERT_TRUE(sink.waitForPackets(received().front() == kButton ? 1 : 3, kWait));
    const std::vector<std::string> packets = received();
    const bool nudged = packets == std::vector<std::string>{kNudgeForth, kNudgeBack, kButton};
    EXPECT_TRUE(nudged || packets == std::vector<std::string>{kButton}) << ::testing::PrintToString(packets);

    ScStopConnection();
    EXPECT_TRUE(sink.waitForTcpClose(kWait));
    EXPECT_EQ(ScQueueMouseMove(1, 1), SC_ERR_NOT_RUNNING);
}

// A host that drops the input connection ends the connection with the socket error, once.
TEST_F(InputLifecycleTest, LostInputConnectionTerminatesWithTheSocketError) {
    ASSERT_EQ(startConnection(), 0);
    ASSERT_EQ(ScQueueMouseButton(BUTTON_ACTION_PRESS, BUTTON_LEFT), 0);
    ASSERT_TRUE(sink.waitForPackets(1, kWait));
    sink.closeTcpClient();
    ASSERT_TRUE(sink.waitForTcpClose(kWait));

    bool terminated = false;
    for (int i = 0; i < 100 && !terminated; ++i) {
        ScQueueMouseButton(BUTTON_ACTION_RELEASE, BUTTON_LEFT);
        terminated =
            CallbackRecorder::instance().waitForCount(Slot::Terminated, 1, std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(terminated);
    std::vector<RecordedCall> terminations = CallbackRecorder::instance().calls(Slot::Terminated);
    ASSERT_EQ(terminations.size(), 1u);
    EXPECT_GT(terminations[0].args[0], 0) << "a socket error, not a core code";
    EXPECT_EQ(terminations[0].threadName, "AsyncTerm");
}

// A host that keeps the input connection and reads nothing more: the stop gives the drain a bounded
// time and then shuts the connection down under the blocked send, instead of waiting for it for ever.
TEST_F(InputLifecycleTest, StopReturnsWhenTheHostKeepsTheConnectionAndStopsReading) {
    ASSERT_EQ(startConnection(), 0);
    sink.holdTcpReading(true);
    // One packet per character: far more than the socket buffers between client and host hold.
    const std::string text(4 << 20, 'x');
    ASSERT_EQ(ScQueueUtf8Text(text.data(), int(text.size())), 0);

    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    std::thread stopper([&] {
        ScStopConnection();
        stopped.set_value();
    });
    const bool returned = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // A stop that still waits is let go by dropping the connection, so the test ends either way.
    sink.closeTcpClient();
    stopper.join();
    EXPECT_TRUE(returned) << "the stop waited on a host that reads nothing";
    EXPECT_TRUE(sink.waitForTcpClose(kWait));
}

} // namespace
