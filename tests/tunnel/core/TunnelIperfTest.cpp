// Real TCP traffic through the tunnel: iperf3 behind the tunnel server's double, its client pointed at
// the tunnel's listener, four parallel streams and the reverse direction. The senders are paced below
// what the tunnel carries, so that no socket buffer fills and iperf3's end-of-test accounting holds. And
// iperf3's UDP test, whose connect handshake crosses back through the flow.
#include "TunnelTestHarness.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

using namespace tunneltest;

namespace {

constexpr uint16_t IPERF_PORT = 5201;

// iperf3 -s -1 on literal:IPERF_PORT, ended (if still running) when the object goes.
class IperfServer {
  public:
    explicit IperfServer(const std::string& literal) {
        m_pid = fork();
        if (m_pid == 0) {
            execlp("iperf3", "iperf3", "-s", "-1", "-B", literal.c_str(), "-p",
                   std::to_string(IPERF_PORT).c_str(), "--logfile", "/dev/null", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~IperfServer() {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // True once the port is taken by a listener (probed by a bind, so no session is spent).
    static bool listening(const std::string& literal) {
        twtest::SocketAddress address = twtest::makeAddress(literal, IPERF_PORT);
        twtest::OwnedFd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int on = 1;
        setsockopt(probe.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        return bind(probe.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 &&
               errno == EADDRINUSE;
    }

  private:
    pid_t m_pid = -1;
};

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, n);
    }
    pclose(pipe);
    return out;
}

struct IperfCase {
    const char* name;
    int addressNumber;
    const char* arguments;
    bool reverse;
    uint64_t streams; // local connections: iperf3's control connection and its data streams
    // iperf3's receiver stops counting at the end of the test: when the client's end message arrives
    // (which, inside the tunnel, can overtake the last blocks the client wrote to its data streams), or
    // in reverse once the byte count is reached (the sender's last block may overshoot it). This much
    // may go uncounted, never more.
    uint64_t allowedInFlight;
};

void PrintTo(const IperfCase& row, std::ostream* out) {
    *out << row.name;
}

class TunnelIperf : public ::testing::TestWithParam<IperfCase> {};

TEST_P(TunnelIperf, CompletesAndTheCountersAgree) {
    const IperfCase& row = GetParam();
    TestAddresses addresses = addressesFor(row.addressNumber);
    tunnelserver::ServerOptions options;
    options.targets[IPERF_PORT] = {addresses.target, IPERF_PORT};
    TunnelRig rig(row.addressNumber, options);
    rig.config.local_tcp_ports = {IPERF_PORT};
    IperfServer iperf(addresses.target);
    ASSERT_TRUE(eventually([&] { return IperfServer::listening(addresses.target); }))
        << "iperf3 -s did not start";
    rig.startAndWaitUp();

    std::string report = run("iperf3 -4 -J -n 16M -c " + addresses.listen + " -p " +
                             std::to_string(IPERF_PORT) + " " + row.arguments);
    std::string sentText = jsonValue(report, "end.sum_sent.bytes");
    std::string receivedText = jsonValue(report, "end.sum_received.bytes");
    ASSERT_FALSE(sentText.empty()) << report << LogLines::dump();
    uint64_t sent = std::stoull(sentText);
    uint64_t received = std::stoull(receivedText);
    EXPECT_GE(sent, 16u << 20);
    EXPECT_LE(received, sent);
    EXPECT_GE(received + row.allowedInFlight, sent);

    // The control connection and the data streams; the control connection's few bytes come on top.
    TunnelStatus status = rig.core.status();
    EXPECT_EQ(status.tcp_streams_opened, row.streams);
    uint64_t carried = row.reverse ? status.tcp_bytes_down : status.tcp_bytes_up;
    EXPECT_GE(carried, received);
    EXPECT_LT(carried, sent + 64u * 1024) << "carried " << carried << ", iperf3 sent " << sent;
    EXPECT_EQ(LogLines::count("断开重连"), 0) << LogLines::dump();
}

INSTANTIATE_TEST_SUITE_P(Rows, TunnelIperf,
                         ::testing::Values(IperfCase{"FourParallelStreams", 80, "-P 4 -b 50M", false, 5,
                                                     1u << 20},
                                           IperfCase{"Reverse", 81, "-R -b 200M", true, 2, 128u * 1024}),
                         [](const ::testing::TestParamInfo<IperfCase>& info) { return info.param.name; });

TEST(TunnelIperfUdp, CompletesAndThePacketCountsMatchTheReport) {
    constexpr int number = 82;
    TestAddresses addresses = addressesFor(number);
    tunnelserver::ServerOptions options;
    options.targets[IPERF_PORT] = {addresses.target, IPERF_PORT};
    options.udpTargets[IPERF_PORT] = {addresses.target, IPERF_PORT};
    TunnelRig rig(number, options);
    rig.config.local_tcp_ports = {IPERF_PORT};
    rig.config.local_udp_ports = {IPERF_PORT};
    IperfServer iperf(addresses.target);
    ASSERT_TRUE(eventually([&] { return IperfServer::listening(addresses.target); }))
        << "iperf3 -s did not start";
    rig.startAndWaitUp();
    ASSERT_TRUE(eventually([&] { return rig.core.udp_direct_ok(); }));

    std::string report = run("iperf3 -4 -J -u -b 100M -l 1400 -t 2 -c " + addresses.listen + " -p " +
                             std::to_string(IPERF_PORT));
    std::string packetsText = jsonValue(report, "end.sum.packets");
    ASSERT_FALSE(packetsText.empty()) << report << LogLines::dump();
    uint64_t packets = std::stoull(packetsText);
    EXPECT_GT(packets, 10000u);
    TunnelStatus status = rig.core.status();
    // Beside the test's datagrams, the UDP connect handshake: one datagram each way.
    EXPECT_EQ(status.udp_packets_up, packets + 1) << report;
    EXPECT_EQ(status.udp_packets_down, 1u);
    EXPECT_EQ(status.udp_local_dropped, 0u);
    // What iperf3's server counted went through our server; UDP past the tunnel may still be lost on a
    // busy machine.
    uint64_t lost = std::stoull(jsonValue(report, "end.sum.lost_packets"));
    uint64_t atServer = rig.server->udpData().size();
    EXPECT_LE(atServer, packets + 1);
    EXPECT_GE(atServer, packets - lost);
    EXPECT_EQ(LogLines::count("断开重连"), 0) << LogLines::dump();
}

} // namespace
