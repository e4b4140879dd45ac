// The TCP connections that the stream stages open during the start (the control stream and the input
// stream of hosts below generation 5, the first-frame connection of generation-3 hosts): an interrupt
// from another thread ends the wait for a host that never completes the connection, so that a cancelled
// start does not hang for the connection's 10-second time-out.
#include "CallbackRecorder.h"
#include "connection/Connection.h"
#include "control/ControlStream.h"
#include "CoreLog.h"
#include "FullAcceptQueue.h"
#include "input/InputStream.h"
#include "SocketErrors.h"
#include "SocketTestSupport.h"
#include "video/VideoStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace twtest;

struct StreamConnectCase {
    const char* name;
    int appVersion[4];
    const char* hostAddress; // of its own: the stream connects to a fixed port
    uint16_t port;
    int (*init)();
    int (*start)();
    void (*cleanup)();
};

// The video stage's start as the connection runs it.
int startVideoStream() {
    return videoStreamStart(nullptr, 0);
}

// Hosts below generation 5 take the control and input streams over TCP; generation 3 also takes a
// connection to the first-frame port.
const StreamConnectCase kCases[] = {
    {"ControlStream",
     {4, 1, 0, 0},
     "127.0.89.1",
     47995,
     controlStreamInit,
     controlStreamStart,
     controlStreamCleanup},
    {"InputStream",
     {4, 1, 0, 0},
     "127.0.89.2",
     INPUT_STREAM_TCP_PORT,
     inputStreamInit,
     inputStreamStart,
     inputStreamCleanup},
    {"VideoFirstFrame",
     {3, 0, 0, 0},
     "127.0.89.3",
     47996,
     videoStreamInit,
     startVideoStream,
     videoStreamCleanup},
};

void PrintTo(const StreamConnectCase& c, std::ostream* out) {
    *out << c.name;
}

class StreamConnectInterruptTest : public ::testing::TestWithParam<StreamConnectCase> {
  protected:
    void TearDown() override {
        connectionState.interrupted.store(false);
        setCoreLogSink(nullptr);
    }

    // The connection state the handshake would leave for a host at the case's address.
    static void prepare(const StreamConnectCase& c) {
        CallbackRecorder& recorder = CallbackRecorder::instance();
        recorder.reset();
        ConnectionState& state = connectionState;
        std::copy(c.appVersion, c.appVersion + 4, state.appVersion);
        ScInitStreamSettings(&state.settings);
        state.settings.width = 320;
        state.settings.height = 180;
        state.settings.fps = 30;
        state.settings.packetSize = 1392;
        state.negotiatedVideoFormat = VFMT_H264;
        state.encryptionEnabled = 0;
        state.hostFeatureFlags = 0;
        state.callbacks = recorder.connectionCallbacks();
        state.videoCallbacks = recorder.videoCallbacks();
        setCoreLogSink(state.callbacks.onLog);
        SocketAddress remote = makeAddress(c.hostAddress);
        state.remoteAddress = remote.storage;
        state.remoteAddressLength = remote.length;
        SocketAddress local = makeAddress("127.0.0.1");
        state.localAddress = local.storage;
        state.localAddressLength = local.length;
        state.interrupted.store(false);
    }
};

// A host whose accept queue is full never completes the connection: the interrupt ends the stage's wait
// for it with the interrupted result (10060 after 10 s otherwise), and the failed start has undone itself.
TEST_P(StreamConnectInterruptTest, InterruptEndsTheWaitForTheConnection) {
    const StreamConnectCase& c = GetParam();
    FullAcceptQueue host(c.hostAddress, c.port);
    prepare(c);
    ASSERT_EQ(c.init(), 0);

    bool sawPendingConnect = false;
    std::thread interrupter([&] {
        sawPendingConnect = waitForPendingTcpConnect(c.hostAddress, c.port);
        ScInterruptConnection();
    });
    const auto began = std::chrono::steady_clock::now();
    int result = c.start();
    const auto took = std::chrono::steady_clock::now() - began;
    interrupter.join();
    c.cleanup();

    EXPECT_TRUE(sawPendingConnect);
    EXPECT_EQ(result, SOCKET_ERROR_INTERRUPTED);
    EXPECT_LT(took, std::chrono::seconds(5));
    auto lines = CallbackRecorder::instance().logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "connect() failed: 10004"), lines.end());
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamConnectInterruptTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
