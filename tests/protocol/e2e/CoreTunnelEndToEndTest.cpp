// The streaming core through the host tunnel: the tunnel core listens on its own 127.1.0.x with the
// default port lists, our tunnel server forwards to a test host serving the standard ports on its own
// 127.0.0.y, and ScStartConnection goes to the tunnel's address as to a host. Five seconds of H.264 at
// 60 fps with Opus under seeded loss, input and a termination by the host; once on direct UDP and once
// in the TCP fallback that TARNET_FORCE_TCP_UDP starts (the server withholds its acknowledgements, so
// the fallback lasts).
#include "CallbackRecorder.h"
#include "EndToEndInput.h"
#include "GeneratedClip.h"
#include "H264ClientSession.h"
#include "MediaCheck.h"
#include "StreamCore.h"
#include "TarnetTunnelCore.h"
#include "TestHostSession.h"
#include "TunnelTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace twtest {
namespace {

using namespace std::chrono_literals;

constexpr int kFps = 60;
constexpr int kFrames = 300;
constexpr uint16_t kRtspPort = 48010;
const uint16_t kUdpPorts[] = {47998, 47999, 48000};

const AesKey kKey = {0x61, 0x0E, 0x93, 0x2D, 0xB7, 0x44, 0xC8, 0x15,
                     0x7A, 0xF2, 0x3B, 0x86, 0x5D, 0x09, 0xE4, 0x70};
const std::array<uint8_t, 16> kIv = {0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78,
                                     0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xF0};

void quietLog(const char*, void*) {}

bool within(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct TunnelMode {
    const char* name;
    int number; // the tunnel on 127.1.0.n, its server on 127.1.0.(n + 100), the host on 127.0.0.(180 + n)
    bool fallback;
    const char* transport;
};

class CoreThroughTunnelTest : public ::testing::TestWithParam<TunnelMode> {};

TEST_P(CoreThroughTunnelTest, StreamsInputAndTheHostsTerminationThroughTheTunnel) {
    const TunnelMode& mode = GetParam();
    const std::string listen = "127.1.0." + std::to_string(mode.number);
    const std::string serverAddress = "127.1.0." + std::to_string(mode.number + 100);
    CallbackRecorder& recorder = CallbackRecorder::instance();
    recorder.reset();

    TestHostSessionConfig config;
    config.address = "127.0.0." + std::to_string(180 + mode.number);
    config.standardPorts = true;
    config.key = kKey;
    config.iv = kIv;
    config.clip = twtesthost::makeH264Clip(320, 180, kFps, kFrames);
    config.fps = kFps;
    config.lossRate = 0.02;
    config.lossSeed = 77;
    TestHostSession host(config);
    ASSERT_TRUE(host.start());

    tunnelserver::ServerOptions options;
    options.address = serverAddress;
    options.password = "e2e";
    options.targets[kRtspPort] = {config.address, kRtspPort};
    for (uint16_t port : kUdpPorts) {
        options.udpTargets[port] = {config.address, port};
    }
    tunnelserver::TunnelTestServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    if (mode.fallback) {
        setenv("TARNET_FORCE_TCP_UDP", "1", 1);
        tunnelserver::UdpFaults faults;
        faults.dropAcks = true;
        server.setUdpFaults(faults);
    }
    TarnetTunnelCore tunnel;
    tunnel.set_log_callback(quietLog, nullptr);
    TunnelClientConfig tunnelConfig;
    tunnelConfig.server = serverAddress;
    tunnelConfig.tcp_port = server.port();
    tunnelConfig.udp_port = server.udpPort();
    tunnelConfig.password = "e2e";
    tunnelConfig.listen_address = listen;
    ASSERT_TRUE(tunnel.start_client(tunnelConfig, &error)) << error;
    ASSERT_TRUE(within([&] { return tunnel.status().tunnel_up; }, 30s));
    ASSERT_TRUE(within([&] { return mode.fallback ? tunnel.udp_via_tcp() : tunnel.udp_direct_ok(); }, 30s));

    const std::string url = "rtspenc://" + listen + ":" + std::to_string(kRtspPort);
    twtest::H264ClientSession client(listen, config.appVersion, url, 320, 180, kFps, kKey);
    client.settings.bitrateKbps = 4000;
    memcpy(client.settings.sessionAesIv, kIv.data(), kIv.size());
    ASSERT_EQ(client.start(recorder), 0);

    ASSERT_TRUE(host.waitForPlayAndStream());
    InputScript input;
    ASSERT_NO_FATAL_FAILURE(playInput(input));
    ASSERT_TRUE(host.waitUntilStreamed(60s));
    ASSERT_TRUE(recorder.waitForCount(Slot::SubmitDecodeUnit, kFrames, 20s));
    EXPECT_GT(host.counts().videoDatagramsDropped, 0u);

    const InputScript received = waitForInput(host, input);
    EXPECT_TRUE(host.inputErrors().empty());
    EXPECT_EQ(received.keys, input.keys);
    EXPECT_EQ(received.buttons, input.buttons);
    EXPECT_EQ(received.controllerButtons, input.controllerButtons);
    EXPECT_EQ(received.moveX, input.moveX);
    EXPECT_EQ(received.moveY, input.moveY);

    host.terminate(0x80030023);
    ASSERT_TRUE(recorder.waitForCount(Slot::Terminated, 1));
    EXPECT_EQ(recorder.calls(Slot::Terminated)[0].args[0], 0);

    // Every frame in order, and every one decodes; so does every audio packet played.
    const auto units = recorder.calls(Slot::SubmitDecodeUnit);
    ASSERT_EQ(units.size(), size_t(kFrames));
    twdemo::VideoCheck decoder;
    ASSERT_TRUE(decoder.ready());
    for (size_t i = 0; i < units.size(); ++i) {
        ASSERT_EQ(units[i].unit.header.frameNumber, i + 1);
        EXPECT_TRUE(decoder.decode(units[i].unit.bytes.data(), units[i].unit.bytes.size()))
            << "frame " << i + 1 << ": " << decoder.lastError();
    }
    EXPECT_EQ(decoder.finish(), kFrames);
    EXPECT_EQ(decoder.errors(), 0);
    twdemo::OpusCheck opus(2);
    size_t audioPackets = 0;
    for (const RecordedCall& call : recorder.calls(Slot::SubmitAudioPacket)) {
        if (call.args[1] == 0) {
            EXPECT_TRUE(opus.decode(call.bytes.data(), call.bytes.size()));
            ++audioPackets;
        }
    }
    EXPECT_GT(audioPackets, host.opusPackets().size() * 8 / 10);
    EXPECT_EQ(opus.errors(), 0);

    // The tunnel carried it the way the mode says, and counted it.
    EXPECT_EQ(tunnel.udp_via_tcp(), mode.fallback);
    const std::string telemetry = tunnel.telemetry_json();
    EXPECT_NE(telemetry.find(std::string("\"transport\":\"") + mode.transport + "\""), std::string::npos)
        << telemetry;
    const TunnelStatus status = tunnel.status();
    EXPECT_GE(status.tcp_streams_opened, 1u);
    EXPECT_GT(status.udp_packets_down, size_t(kFrames));
    EXPECT_GT(status.udp_packets_up, 0u);
    EXPECT_EQ(status.udp_local_dropped, 0u);
    EXPECT_EQ(status.active_udp_flows, 3u);
    for (const tunnelserver::UdpSeen& seen : server.udpData()) {
        ASSERT_EQ(seen.viaTcp, mode.fallback);
    }
    EXPECT_EQ(mode.fallback ? server.udpAnswersDirect() : server.udpAnswersViaTcp(), 0);
    unsetenv("TARNET_FORCE_TCP_UDP");
}

INSTANTIATE_TEST_SUITE_P(Modes, CoreThroughTunnelTest,
                         ::testing::Values(TunnelMode{"DirectUdp", 1, false, "udp"},
                                           TunnelMode{"ForcedTcpFallback", 2, true, "tcp_fallback"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace twtest
