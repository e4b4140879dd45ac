// The handle's lifecycle: stop without start or twice, refused listen addresses, the standard-error sink.
#include "TunnelTestHarness.h"

#include <gtest/gtest.h>

using namespace tunneltest;

namespace {

// Exercises starting and stopping the core's handle, and what a caller sees in each state through
// running(), status() and the error text. Starts that must fail return false with a message and
// leave the handle's state as it was: a running tunnel stays up, an idle core stays idle. stop()
// is called on idle, connected and still connecting cores, and has to return promptly without a
// finished handshake.
TEST(TunnelLifecycle, StopIsHarmlessWithoutAStartAndWhenRepeatedAndASecondStartIsRefused) {
    TarnetTunnelCore never;
    never.stop();
    never.stop();
    EXPECT_FALSE(never.running());

    TunnelRig rig(60);
    rig.startAndWaitUp();
    EXPECT_TRUE(rig.core.running());
    std::string error;
    EXPECT_FALSE(rig.core.start_client(rig.config, &error));
    EXPECT_EQ(error, "隧道核心已在运行");
    EXPECT_TRUE(rig.core.status().tunnel_up);
    rig.core.stop();
    EXPECT_FALSE(rig.core.running());
    EXPECT_FALSE(rig.core.status().tunnel_up);
    rig.core.stop();
    EXPECT_FALSE(rig.core.running());
    // The listener is gone with the stop.
    EXPECT_THROW(connectTcp(rig.addresses.listen, STREAM_PORT), std::runtime_error);
}

TEST(TunnelLifecycle, StopEndsAConnectInProgressAndAHandshakeRead) {
    tunnelserver::ServerOptions options;
    tunnelserver::ConnectionScript silent;
    // The server accepts the connection but sends nothing, which holds the client in its wait for
    // the nonce.
    silent.silence = tunnelserver::ConnectionScript::Silence::BeforeNonce;
    options.scripts = {silent};
    TunnelRig rig(61, options);
    rig.start();
    // Without this wait, stop() could run before the client has connected, and the handshake read
    // would go untested.
    ASSERT_TRUE(rig.server->waitFor([&] { return rig.server->connections() == 1; }));
    // The 5 s bound below is shorter than the 8 s read limit, so a stop() that sat out the whole
    // limit would fail.
    auto before = std::chrono::steady_clock::now();
    rig.core.stop();
    // The 8 s nonce wait ends at its next 250 ms receive time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_FALSE(rig.core.running());
}

class TunnelListenAddress : public ::testing::TestWithParam<std::string> {};

TEST_P(TunnelListenAddress, ThatIsNoIpv4LiteralFailsTheStart) {
    TarnetTunnelCore core;
    TunnelClientConfig config;
    // Well formed, so the listen address is what the start is refused for. No server is needed,
    // because start_client itself returns the error.
    config.server = "127.71.62.2";
    config.listen_address = GetParam();
    std::string error;
    EXPECT_FALSE(core.start_client(config, &error));
    EXPECT_EQ(error, "本机监听地址不合法: " + GetParam());
    EXPECT_FALSE(core.running());
    core.stop();
}

INSTANTIATE_TEST_SUITE_P(Rows, TunnelListenAddress, ::testing::Values("localhost", "::1", "127.0.0.1.5", ""));

TEST(TunnelLifecycle, WithoutACallbackLinesGoToStandardError) {
    TestAddresses addresses = addressesFor(63);
    TarnetTunnelCore core;
    core.set_log_callback(nullptr, nullptr);
    TunnelClientConfig config;
    config.server = addresses.server;
    config.tcp_port = 1;
    config.listen_address = addresses.listen;
    config.local_tcp_ports = {STREAM_PORT};
    ::testing::internal::CaptureStderr();
    std::string error;
    bool started = core.start_client(config, &error);
    // The core is stopped before the capture is read, and the result is asserted only afterwards:
    // a fatal assertion returns at once and would leave standard error captured.
    core.stop();
    std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started) << error;
    // The expected text spells out STREAM_PORT as 47989 and must change with it.
    EXPECT_NE(written.find("[tarnet] 客户端：本机 TCP 监听 " + addresses.listen + ":47989\n"),
              std::string::npos)
        << written;
}

} // namespace
