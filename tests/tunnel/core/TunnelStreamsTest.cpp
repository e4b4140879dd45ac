// Local TCP streams through the tunnel: ids, closes from either side, exact bytes both ways, the two queue
// limits, connections made while the tunnel is down, and the listeners themselves.
#include "TunnelTestHarness.h"

#include "platform/TunnelClock.h"
#include "TcpTestServers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <thread>

using namespace tunneltest;
using tunnelserver::frameBytes;
using twtest::TcpTestServer;

namespace {

constexpr uint16_t SECOND_PORT = 47984;

// A rig whose streams on STREAM_PORT (and SECOND_PORT) go to targets on the test's target address.
struct StreamRig {
    StreamRig(int number, TcpTestServer::Mode mode, uint64_t sourceBytes = 0,
              TcpTestServer::Mode secondMode = TcpTestServer::Mode::Echo)
        : addresses(addressesFor(number)), target(mode, addresses.target, 0, 7, sourceBytes),
          second(secondMode, addresses.target, 0, 8), rig(number, options()) {
        rig.config.local_tcp_ports = {STREAM_PORT, SECOND_PORT};
    }

    tunnelserver::ServerOptions options() const {
        tunnelserver::ServerOptions o;
        o.targets[STREAM_PORT] = {addresses.target, target.port()};
        o.targets[SECOND_PORT] = {addresses.target, second.port()};
        return o;
    }

    twtest::OwnedFd connect(uint16_t port = STREAM_PORT, int receiveBuffer = 0) {
        return connectTcp(addresses.listen, port, receiveBuffer);
    }

    TestAddresses addresses;
    TcpTestServer target;
    TcpTestServer second;
    TunnelRig rig;
};

bool echoes(int socket, const std::string& text) {
    if (send(socket, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        return false;
    }
    std::vector<uint8_t> back = receiveBytes(socket, text.size());
    return std::string(back.begin(), back.end()) == text;
}

TEST(TunnelStreams, FirstStreamIsOneAndALocalCloseIsSentAndEndsTheId) {
    StreamRig s(40, TcpTestServer::Mode::Echo);
    s.rig.startAndWaitUp();
    {
        twtest::OwnedFd local = s.connect();
        ASSERT_TRUE(echoes(local.get(), "hello"));
        std::vector<tunnelserver::OpenSeen> opens = s.rig.server->opens();
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].streamId, 1);
        EXPECT_EQ(opens[0].port, STREAM_PORT);
        EXPECT_TRUE(LogLines::waitFor("客户端：Tidewatch 连入本机 47989 -> 隧道流 #1"));
    }
    ASSERT_TRUE(
        s.rig.server->waitFor([&] { return s.rig.server->closesFromClient() == std::vector<uint16_t>{1}; }));

    // Late server data for the closed id is ignored, and the tunnel stays.
    int pongs = s.rig.server->pongsFromClient();
    std::vector<uint8_t> late = frameBytes(tunnelserver::DATA, 1, {1, 2, 3});
    std::vector<uint8_t> ping = frameBytes(tunnelserver::PING, 0);
    late.insert(late.end(), ping.begin(), ping.end());
    s.rig.server->inject(late);
    EXPECT_TRUE(s.rig.server->waitFor([&] { return s.rig.server->pongsFromClient() > pongs; }));
    EXPECT_EQ(s.rig.server->connections(), 1);
    EXPECT_EQ(s.rig.core.status().tcp_streams_opened, 1u);
    EXPECT_EQ(s.rig.core.status().tcp_bytes_down, 5u);
}

TEST(TunnelStreams, ServerCloseClosesTheLocalSocket) {
    StreamRig s(41, TcpTestServer::Mode::Sink);
    s.rig.startAndWaitUp();
    twtest::OwnedFd local = s.connect();
    ASSERT_TRUE(s.rig.server->waitFor([&] { return s.rig.server->opens().size() == 1; }));
    s.rig.server->inject(frameBytes(tunnelserver::CLOSE, 1));
    EXPECT_TRUE(peerClosed(local.get()));
    EXPECT_TRUE(eventually([&] { return s.rig.core.status().active_tcp_streams == 0; }));
}

// Server data still queued for a slow local reader when the server's close arrives is delivered before
// the local socket closes. 6 MiB is more than the kernel's buffers take for a reader that does not read
// (the send buffer grows to tcp_wmem's 4 MiB), and the rest fits in the stream's own 4 MiB queue.
TEST(TunnelStreams, ServerCloseDeliversTheDataQueuedBeforeIt) {
    constexpr uint64_t total = 6u << 20;
    StreamRig s(42, TcpTestServer::Mode::Source, total);
    s.rig.startAndWaitUp();
    twtest::OwnedFd local = s.connect(STREAM_PORT, 64 * 1024);
    ASSERT_TRUE(s.rig.server->waitFor([&] { return s.rig.server->closesToClient() == 1; }));
    ASSERT_TRUE(eventually([&] { return s.rig.core.status().tcp_bytes_down == total; }));

    std::vector<uint8_t> received = receiveBytes(local.get(), total + 1);
    ASSERT_EQ(received.size(), total);
    std::vector<uint8_t> expected(total);
    twtest::fillSeededBytes(7, 0, expected.data(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_TRUE(peerClosed(local.get()));
}

// The writer keeps at most 1 MiB ahead of what came back, as an application with its own window would:
// the tunnel itself has no flow control toward a slow local reader.
TEST(TunnelStreams, SixtyFourMebibytesCrossBothWaysUnchanged) {
    constexpr size_t total = 64u << 20;
    constexpr size_t window = 1u << 20;
    StreamRig s(43, TcpTestServer::Mode::Echo);
    s.rig.startAndWaitUp();
    twtest::OwnedFd local = s.connect();

    std::atomic<size_t> got{0};
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        std::vector<uint8_t> chunk(128 * 1024);
        for (size_t offset = 0; offset < total && !failed; offset += chunk.size()) {
            while (offset + chunk.size() > got + window && !failed) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            twtest::fillSeededBytes(99, offset, chunk.data(), chunk.size());
            if (send(local.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(chunk.size())) {
                return;
            }
        }
    });
    twtest::StreamHash received;
    twtest::StreamHash expected;
    std::vector<uint8_t> want(256 * 1024);
    while (got < total) {
        std::vector<uint8_t> bytes = receiveBytes(local.get(), std::min(want.size(), total - got), 60000);
        if (bytes.empty()) {
            break;
        }
        twtest::fillSeededBytes(99, got, want.data(), bytes.size());
        received.add(bytes.data(), bytes.size());
        expected.add(want.data(), bytes.size());
        got += bytes.size();
    }
    failed = got < total;
    writer.join();
    ASSERT_EQ(got, total) << LogLines::dump();
    EXPECT_EQ(received.value(), expected.value());
    // The core counts a frame's bytes once it has handed them to the local socket, so the last count can
    // come just after the reader has them.
    EXPECT_TRUE(eventually([&] {
        const TunnelStatus status = s.rig.core.status();
        return status.tcp_bytes_up == total && status.tcp_bytes_down == total;
    }));
    EXPECT_EQ(LogLines::count("断开重连"), 0) << LogLines::dump();
}

// Writes seeded bytes as fast as the socket takes them until total or until the socket fails; returns
// the hash of what was written.
uint64_t writeSeeded(int socket, size_t total, uint64_t seed) {
    twtest::StreamHash hash;
    std::vector<uint8_t> chunk(128 * 1024);
    for (size_t offset = 0; offset < total; offset += chunk.size()) {
        twtest::fillSeededBytes(seed, offset, chunk.data(), chunk.size());
        if (send(socket, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size())) {
            break;
        }
        hash.add(chunk.data(), chunk.size());
    }
    return hash.value();
}

// A local sender faster than the server drains is held back at the tunnel send queue's limit instead of
// overflowing it: the tunnel stays and every byte arrives once the server reads again.
TEST(TunnelStreams, UploadFasterThanTheServerIsHeldBackAndArrivesWhole) {
    constexpr size_t total = 48u << 20;
    StreamRig s(44, TcpTestServer::Mode::Sink);
    s.rig.startAndWaitUp();
    twtest::OwnedFd local = s.connect();
    ASSERT_TRUE(s.rig.server->waitFor([&] { return s.rig.server->opens().size() == 1; }));
    s.rig.server->setStalled(true);

    uint64_t written = 0;
    std::thread writer([&] { written = writeSeeded(local.get(), total, 5); });
    bool filled =
        eventually([&] { return s.rig.core.status().queued_bytes >= (4u << 20) - 128 * 1024; }, 60000);
    s.rig.server->setStalled(false);
    writer.join();
    local.reset();
    ASSERT_TRUE(filled) << LogLines::dump();
    ASSERT_TRUE(s.target.waitFinished(1)) << LogLines::dump();
    EXPECT_EQ(s.target.bytesReceived(), total);
    EXPECT_EQ(s.target.lastHash(), written);
    EXPECT_EQ(LogLines::count("断开重连"), 0) << LogLines::dump();
    EXPECT_EQ(s.rig.server->connections(), 1);
}

// A server that stops reading for good: the streams are held back with the queue near 4 MiB, and the
// tunnel drops once its pings and telemetry no longer fit (the clock is moved on to send them quickly).
TEST(TunnelStreams, StalledServerDropsTheTunnelWhenItsPingsNoLongerFit) {
    StreamRig s(49, TcpTestServer::Mode::Sink);
    s.rig.startAndWaitUp();
    twtest::OwnedFd local = s.connect();
    ASSERT_TRUE(s.rig.server->waitFor([&] { return s.rig.server->opens().size() == 1; }));
    s.rig.server->setStalled(true);
    std::thread writer([&] { writeSeeded(local.get(), 64u << 20, 6); });
    ASSERT_TRUE(
        eventually([&] { return s.rig.core.status().queued_bytes >= (4u << 20) - 128 * 1024; }, 60000))
        << LogLines::dump();

    uint64_t mostQueued = 0;
    bool dropped = eventually(
        [&] {
            mostQueued = std::max(mostQueued, s.rig.core.status().queued_bytes);
            advanceTunnelClock(1001);
            return LogLines::count("客户端：控制帧发送失败，断开重连") > 0;
        },
        60000);
    EXPECT_TRUE(peerClosed(local.get()));
    shutdown(local.get(), SHUT_RDWR);
    writer.join();
    ASSERT_TRUE(dropped) << LogLines::dump();
    EXPECT_LE(mostQueued, 4u << 20);
    EXPECT_EQ(LogLines::count("客户端：隧道发送队列溢出/错误，断开重连"), 0);
    EXPECT_NE(s.rig.core.telemetry_json().find(
                  R"("category":"tunnel","level":"warn","message":"控制帧发送失败，断开重连")"),
              std::string::npos);
    EXPECT_TRUE(eventually([&] { return s.rig.core.status().active_tcp_streams == 0; }));
}

TEST(TunnelStreams, StalledLocalReaderClosesOnlyItsOwnStream) {
    StreamRig s(45, TcpTestServer::Mode::Source);
    s.rig.startAndWaitUp();
    twtest::OwnedFd echo = s.connect(SECOND_PORT);
    ASSERT_TRUE(echoes(echo.get(), "before"));
    twtest::OwnedFd stalled = s.connect(STREAM_PORT, 64 * 1024);

    ASSERT_TRUE(eventually(
        [&] {
            return s.rig.core.telemetry_json().find("本地流发送队列溢出，已关闭该流") != std::string::npos;
        },
        60000))
        << LogLines::dump();
    EXPECT_TRUE(s.rig.server->waitFor([&] {
        std::vector<uint16_t> closes = s.rig.server->closesFromClient();
        return std::find(closes.begin(), closes.end(), 2) != closes.end();
    }));
    EXPECT_TRUE(echoes(echo.get(), "after"));
    EXPECT_TRUE(s.rig.core.status().tunnel_up);
    EXPECT_EQ(s.rig.server->connections(), 1);
    EXPECT_TRUE(peerClosed(stalled.get()));
}

TEST(TunnelStreams, ConnectionsMadeWhileTheTunnelIsDownAreServedAfterTheConnect) {
    StreamRig s(46, TcpTestServer::Mode::Echo);
    twtest::OwnedFd refusing = twtest::refusingTcpSocket(s.addresses.server);
    uint16_t port = twtest::localPort(refusing.get());
    s.rig.config.tcp_port = port;
    std::string error;
    ASSERT_TRUE(s.rig.core.start_client(s.rig.config, &error)) << error;
    twtest::OwnedFd local = s.connect();
    ASSERT_EQ(send(local.get(), "early", 5, MSG_NOSIGNAL), 5);
    ASSERT_TRUE(eventually([&] { return s.rig.core.status().reconnects >= 1; }));

    refusing.reset();
    tunnelserver::ServerOptions options = s.options();
    options.address = s.addresses.server;
    options.port = port;
    options.password = s.rig.config.password;
    tunnelserver::TunnelTestServer server(options);
    ASSERT_TRUE(server.start(&error)) << error;
    std::vector<uint8_t> back = receiveBytes(local.get(), 5);
    EXPECT_EQ(std::string(back.begin(), back.end()), "early") << LogLines::dump();
    EXPECT_EQ(server.opens().size(), 1u);
    s.rig.core.stop();
}

TEST(TunnelListeners, PortHeldByAnotherListenerFailsTheStart) {
    TestAddresses addresses = addressesFor(47);
    twtest::OwnedFd holder = twtest::listenTcp(addresses.listen, STREAM_PORT);
    TarnetTunnelCore core;
    TunnelClientConfig config;
    config.server = addresses.server;
    config.tcp_port = 1;
    config.listen_address = addresses.listen;
    config.local_tcp_ports = {47984, STREAM_PORT};
    std::string error;
    EXPECT_FALSE(core.start_client(config, &error));
    EXPECT_EQ(error, "本机 TCP 端口监听失败: 47989（被占用？）");
    EXPECT_FALSE(core.running());
    // The listener opened before the failure was closed again.
    EXPECT_NO_THROW(twtest::listenTcp(addresses.listen, 47984));
}

TEST(TunnelListeners, EmptyListListensOnTheFourDefaultPorts) {
    TestAddresses addresses = addressesFor(48);
    TarnetTunnelCore core;
    LogLines::install(core);
    TunnelClientConfig config;
    config.server = addresses.server;
    config.tcp_port = 1;
    config.listen_address = addresses.listen;
    std::string error;
    ASSERT_TRUE(core.start_client(config, &error)) << error;
    for (uint16_t port : {47989, 47984, 48010, 47990}) {
        EXPECT_NO_THROW(connectTcp(addresses.listen, port)) << port;
    }
    EXPECT_THROW(connectTcp(addresses.listen, 47991), std::runtime_error);
    EXPECT_EQ(LogLines::count("客户端：本机 TCP 监听 " + addresses.listen + ":"), 4);
}

} // namespace
