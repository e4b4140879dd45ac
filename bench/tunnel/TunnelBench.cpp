// The tunnel core's TCP throughput and latency beside a direct connection in the same run: bulk upload of
// 128 KiB writes into a sink, on unshaped loopback (where a bare two-hop relay with the core's 8192-byte
// reads runs beside them) and across a 1 Gbit/s veth link between two network namespaces of the
// benchmark's own (root only); and a 64-byte ping-pong through an echo server. The UDP cases: 1400-byte
// datagrams one way, paced at 500 Mbit/s (and unpaced on loopback), with what arrived and what was lost,
// and a 64-byte datagram ping-pong.
#include "NetworkNamespace.h"
#include "TarnetTunnelCore.h"
#include "TcpTestServers.h"
#include "TunnelTestServer.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using twtest::OwnedFd;
using twtest::TcpTestServer;

// The core listens on this port and the server looks up its target under the same number, so
// startServer and CoreClient must use the same value. UDP_PORT pairs the two sides in the same
// way.
constexpr uint16_t TUNNEL_PORT = 47989;
constexpr uint16_t UDP_PORT = 47999;
constexpr size_t UDP_DATAGRAM = 1400;
constexpr double UDP_PACE_MBPS = 500;
constexpr double UDP_SECONDS = 1.0;
constexpr size_t WRITE_BYTES = 128 * 1024;
constexpr size_t RELAY_READ_BYTES = 8192;
constexpr int ECHO_SAMPLES = 2000;
constexpr size_t ECHO_MESSAGE = 64;

// Drops the core's log messages, so that they do not mix with the benchmark's results.
void quietLog(const char*, void*) {}

// Tries up to 200 times, 10 ms apart, so about 2 seconds when each attempt is refused at once; a
// listener that is still starting is thus tolerated. Each attempt uses a fresh socket. After the
// last failure the result is an empty OwnedFd, which bulk and echo test for as a negative
// descriptor.
OwnedFd connectTo(const std::string& literal, uint16_t port) {
    twtest::SocketAddress address = twtest::makeAddress(literal, port);
    for (int attempt = 0; attempt < 200; ++attempt) {
        OwnedFd socket(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
            int on = 1;
            // Turns Nagle's algorithm off: otherwise a small write, such as the 64-byte echo
            // message, could be held back until earlier data is acknowledged, and the latency
            // figures would include that wait.
            setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            return socket;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return OwnedFd();
}

// Our server on serverAddress, relaying the tunnel's streams to target:targetPort.
// Its flows from local port UDP_PORT go to target:udpTargetPort.
std::unique_ptr<tunnelserver::TunnelTestServer> startServer(const std::string& serverAddress,
                                                            const std::string& target, uint16_t targetPort,
                                                            uint16_t udpTargetPort = 0) {
    tunnelserver::ServerOptions options;
    options.address = serverAddress;
    options.password = "bench";
    options.targets[TUNNEL_PORT] = {target, targetPort};
    options.udpTargets[UDP_PORT] = {target, udpTargetPort};
    auto server = std::make_unique<tunnelserver::TunnelTestServer>(options);
    std::string error;
    // The move must be written out: inside a conditional expression a local is not moved
    // implicitly, as it would be in a plain return, and a unique_ptr cannot be copied. Null tells
    // the caller that the start failed.
    return server->start(&error) ? std::move(server) : nullptr;
}

// The tunnel core listening on listen:TUNNEL_PORT, connected to our server at server:port.
struct CoreClient {
    // Blocks until the tunnel is usable or time runs out, and reports through `up`, which stays
    // false when the start fails. A udpPort of 0 means a TCP-only case, which does not wait for
    // the direct UDP path.
    CoreClient(const std::string& listen, const std::string& server, uint16_t port, uint16_t udpPort = 0) {
        core.set_log_callback(quietLog, nullptr);
        TunnelClientConfig config;
        config.server = server;
        config.tcp_port = port;
        config.udp_port = udpPort;
        config.local_udp_ports = {UDP_PORT};
        config.password = "bench";
        config.listen_address = listen;
        config.local_tcp_ports = {TUNNEL_PORT};
        std::string error;
        if (!core.start_client(config, &error)) {
            return;
        }
        // One deadline covers both waits: a tunnel that comes up after 15 seconds leaves 5 for the
        // UDP path.
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!core.status().tunnel_up && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // UDP cases start once the direct path is confirmed.
        while (udpPort != 0 && !core.udp_direct_ok() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked again here, because the loops above also end when the deadline passes, and the
        // tunnel may have gone down during the second wait.
        up = core.status().tunnel_up && (udpPort == 0 || core.udp_direct_ok());
    }
    ~CoreClient() { core.stop(); }

    TarnetTunnelCore core;
    bool up = false;
};

// The tunnel core and our server in one program.
struct Tunnel {
    Tunnel(const std::string& listen, const std::string& serverAddress, const std::string& target,
           uint16_t targetPort, uint16_t udpTargetPort = 0)
        : server(startServer(serverAddress, target, targetPort, udpTargetPort)) {
        // The server has to be running first, since the client is given the ports it reports.
        // Without a UDP target the client gets UDP port 0, so CoreClient skips the wait for the
        // direct path.
        if (server) {
            client = std::make_unique<CoreClient>(listen, serverAddress, server->port(),
                                                  udpTargetPort != 0 ? server->udpPort() : 0);
        }
    }
    bool up() const { return client && client->up; }

    // Members are destroyed in reverse order, so the client stops its core while the server is
    // still there. Keep the server declared first.
    std::unique_ptr<tunnelserver::TunnelTestServer> server;
    std::unique_ptr<CoreClient> client;
};

// Two user-space hops that each read 8192 bytes at a time and write them on: client -> hop 1 -> hop 2 ->
// target. The yardstick for what any relay with reads of that size costs.
class BareRelay {
  public:
    // Both listeners are bound, on ports the kernel picks, before either thread starts. Hop 1 can
    // therefore connect to hop 2 at once, and port() is valid as soon as the constructor returns.
    BareRelay(const std::string& listen, const std::string& target, uint16_t targetPort)
        : m_first(twtest::listenTcp(listen, 0)), m_second(twtest::listenTcp(listen, 0)) {
        uint16_t secondPort = twtest::localPort(m_second.get());
        m_threads.emplace_back([this, listen, secondPort] { hop(m_first.get(), listen, secondPort); });
        m_threads.emplace_back([this, target, targetPort] { hop(m_second.get(), target, targetPort); });
    }
    ~BareRelay() {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }
    uint16_t port() const { return twtest::localPort(m_first.get()); }

  private:
    // Serves a single connection and then ends. Both polls time out after 100 ms so that the
    // thread looks at m_stop regularly; a plain blocking accept or recv would leave the destructor
    // waiting in join.
    void hop(int listener, const std::string& to, uint16_t toPort) {
        pollfd entry{listener, POLLIN, 0};
        while (!m_stop && poll(&entry, 1, 100) <= 0) {
        }
        if (m_stop) {
            return;
        }
        OwnedFd in(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        OwnedFd out = connectTo(to, toPort);
        std::vector<uint8_t> buffer(RELAY_READ_BYTES);
        while (!m_stop) {
            pollfd ready{in.get(), POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) {
                continue;
            }
            ssize_t n = recv(in.get(), buffer.data(), buffer.size(), 0);
            if (n <= 0 || !twtest::sendAll(out.get(), buffer.data(), static_cast<size_t>(n))) {
                return;
            }
        }
    }

    OwnedFd m_first;
    OwnedFd m_second;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Writes bytesPerIteration per iteration in 128 KiB writes and waits until the sink has it all.
void bulk(benchmark::State& state, int socket, const TcpTestServer& sink, size_t bytesPerIteration) {
    if (socket < 0) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<uint8_t> chunk(WRITE_BYTES, 0xa5);
    // Starts from what the sink has already counted, because its counter runs on across iterations
    // and is not reset.
    uint64_t target = sink.bytesReceived();
    double seconds = 0;
    uint64_t total = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Sends whole chunks only, so bytesPerIteration must be a multiple of WRITE_BYTES, or more
        // would be sent than is counted. The two sizes in use fit: 256 MiB is 2048 writes and 32
        // MiB is 256.
        for (size_t sent = 0; sent < bytesPerIteration; sent += chunk.size()) {
            if (!twtest::sendAll(socket, chunk.data(), chunk.size())) {
                state.SkipWithError("send failed");
                return;
            }
        }
        target += bytesPerIteration;
        // The clock runs on until the sink has counted the bytes. Stopping after the last send
        // would credit data still sitting in socket buffers or in the tunnel as delivered.
        while (sink.bytesReceived() < target) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        total += bytesPerIteration;
    }
    // Payload bits over the time summed above: four iterations of 256 MiB are 1,073,741,824 bytes,
    // and in 2 seconds they give about 4295 Mbit/s.
    state.counters["tcp_mbps"] = static_cast<double>(total) * 8.0 / seconds / 1e6;
}

// Sorts the caller's samples in place and picks by index, without interpolation. It needs at least
// one sample. With 6000 samples the median is index 3000 and the 99th percentile index 5940.
void percentiles(benchmark::State& state, std::vector<double>& samples) {
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// Keeps one message in flight at a time: the next is sent only after the whole reply is back, so
// each sample is one full round trip and no queue builds up.
void echo(benchmark::State& state, int socket) {
    if (socket < 0) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<double> samples;
    uint8_t message[ECHO_MESSAGE] = {};
    for (auto _ : state) {
        for (int i = 0; i < ECHO_SAMPLES; ++i) {
            auto start = Clock::now();
            if (!twtest::sendAll(socket, message, sizeof(message))) {
                state.SkipWithError("send failed");
                return;
            }
            size_t got = 0;
            // TCP keeps no message boundaries, so the 64 bytes may come back in several pieces.
            // The sample ends with the last of them.
            while (got < sizeof(message)) {
                ssize_t n = recv(socket, message + got, sizeof(message) - got, 0);
                if (n <= 0) {
                    state.SkipWithError("echo lost");
                    return;
                }
                got += static_cast<size_t>(n);
            }
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    percentiles(state, samples);
}

// Counts the datagrams that reach it, or echoes them, on its own thread.
class UdpPeer {
  public:
    UdpPeer(const std::string& address, bool echo)
        : m_socket(twtest::bindUdp(address, 0)), m_echo(echo), m_thread([this] { run(); }) {
        // Asks for 8 MiB of receive buffer, so that a burst arriving while the thread is not
        // scheduled is less likely to be dropped here and counted as a loss of the path. Linux
        // caps the request at its system limit.
        int size = 8 << 20;
        setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    ~UdpPeer() {
        m_stop = true;
        m_thread.join();
    }
    uint16_t port() const { return twtest::localPort(m_socket.get()); }
    uint64_t datagrams() const { return m_datagrams.load(); }

  private:
    // Waits at most 50 ms at a time so that a stop is noticed, then empties the socket without
    // blocking before it polls again. An empty datagram returns 0 and is counted too; only a
    // negative result ends the inner loop.
    void run() {
        uint8_t bytes[2048];
        while (!m_stop) {
            pollfd entry{m_socket.get(), POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) {
                continue;
            }
            sockaddr_storage from{};
            socklen_t length = sizeof(from);
            ssize_t n;
            while ((n = recvfrom(m_socket.get(), bytes, sizeof(bytes), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length)) >= 0) {
                ++m_datagrams;
                if (m_echo) {
                    sendto(m_socket.get(), bytes, static_cast<size_t>(n), 0,
                           reinterpret_cast<sockaddr*>(&from), length);
                }
                // recvfrom has overwritten length with the size of the sender's address, 16 bytes
                // for IPv4. It must hold the full buffer size again before the next call.
                length = sizeof(from);
            }
        }
    }

    OwnedFd m_socket;
    bool m_echo;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_datagrams{0};
    // Declared last on purpose: the thread starts in the initializer list and uses the socket, the
    // flags and the counter at once, so they must be constructed before it.
    std::thread m_thread;
};

// A UDP socket that sends to literal:port.
struct UdpSender {
    // The socket is bound to `from` on a port the kernel picks and is not connected; echoed
    // datagrams come back to that same socket, where udpEcho reads them.
    UdpSender(const std::string& from, const std::string& literal, uint16_t port)
        : socket(twtest::bindUdp(from, 0)), to(twtest::makeAddress(literal, port)) {
        int size = 8 << 20;
        setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    }
    bool send(const uint8_t* data, size_t length) const {
        return sendto(socket.get(), data, length, 0, reinterpret_cast<const sockaddr*>(&to.storage),
                      to.length) == static_cast<ssize_t>(length);
    }
    OwnedFd socket;
    twtest::SocketAddress to;
};

// Sends UDP_SECONDS of 1400-byte datagrams per iteration, paced at mbps in 1-ms steps (0: as fast as the
// socket takes them), then waits until the sink has been quiet for 200 ms.
void udpOneWay(benchmark::State& state, const UdpSender& sender, const UdpPeer& sink, double mbps) {
    std::vector<uint8_t> datagram(UDP_DATAGRAM, 0x5a);
    uint64_t sent = 0;
    uint64_t before = sink.datagrams();
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto end =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(UDP_SECONDS));
        uint64_t sentHere = 0;
        while (Clock::now() < end) {
            double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            // The number due is worked out from the whole time elapsed, not per step, so a sleep
            // that overruns is made up in the next round. At 500 Mbit/s, 10 ms in, 446.4 datagrams
            // are due, cut to 446 plus 1, so 447. Unpaced, the clock is read again after each
            // batch of up to 64.
            uint64_t due =
                mbps > 0 ? static_cast<uint64_t>(elapsed * mbps * 1e6 / 8 / UDP_DATAGRAM) + 1 : sentHere + 64;
            while (sentHere < due) {
                if (!sender.send(datagram.data(), datagram.size())) {
                    break; // a full socket buffer: the datagram is not counted as sent
                }
                ++sentHere;
            }
            if (mbps > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Taken before the quiet wait below, so only the sending time goes into the rate, while
        // datagrams that arrive during the wait still count as delivered.
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        sent += sentHere;
        uint64_t last = sink.datagrams();
        // Ends when two counts taken 200 ms apart are equal. Without it, datagrams still queued in
        // the tunnel or the link would be reported as lost, or would run into the next iteration.
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            uint64_t now = sink.datagrams();
            if (now == last) {
                break;
            }
            last = now;
        }
    }
    uint64_t delivered = sink.datagrams() - before;
    state.counters["udp_mbps"] = static_cast<double>(delivered) * UDP_DATAGRAM * 8.0 / seconds / 1e6;
    // The min keeps the unsigned subtraction from wrapping if the sink counted more than was sent,
    // for instance through duplicates; the loss is then 0. With 44,000 sent and 43,560 delivered
    // it is 1 percent. Nothing sent also gives 0, not a division by zero.
    state.counters["lost_percent"] =
        sent != 0 ? 100.0 * static_cast<double>(sent - std::min(sent, delivered)) / static_cast<double>(sent)
                  : 0;
}

void udpEcho(benchmark::State& state, const UdpSender& sender) {
    std::vector<double> samples;
    uint8_t message[ECHO_MESSAGE] = {};
    for (auto _ : state) {
        for (int i = 0; i < ECHO_SAMPLES; ++i) {
            auto start = Clock::now();
            if (!sender.send(message, sizeof(message))) {
                state.SkipWithError("send failed");
                return;
            }
            pollfd entry{sender.socket.get(), POLLIN, 0};
            // UDP does not resend, so a lost datagram would leave a plain recv waiting forever.
            // After 2 seconds without a reply the case ends with an error instead.
            if (poll(&entry, 1, 2000) <= 0 || recv(sender.socket.get(), message, sizeof(message), 0) < 0) {
                state.SkipWithError("echo lost");
                return;
            }
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    percentiles(state, samples);
}

// Unshaped loopback.
const std::string LISTEN = "127.72.0.1";
const std::string SERVER = "127.72.0.2";
const std::string TARGET = "127.72.0.3";
constexpr size_t LOOPBACK_BYTES = 256u << 20;

void TunnelTcpBulkOursLoopback(benchmark::State& state) {
    TcpTestServer sink(TcpTestServer::Mode::Discard, TARGET);
    // The sink is built first because its port goes into the server's targets, and destroyed last,
    // after the socket has closed and the tunnel has stopped.
    Tunnel tunnel(LISTEN, SERVER, TARGET, sink.port());
    if (!tunnel.up()) {
        state.SkipWithError("tunnel did not come up");
        return;
    }
    OwnedFd socket = connectTo(LISTEN, TUNNEL_PORT);
    bulk(state, socket.get(), sink, LOOPBACK_BYTES);
}

void TunnelTcpBulkDirectLoopback(benchmark::State& state) {
    TcpTestServer sink(TcpTestServer::Mode::Discard, TARGET);
    OwnedFd socket = connectTo(TARGET, sink.port());
    bulk(state, socket.get(), sink, LOOPBACK_BYTES);
}

void TunnelTcpBulkBareRelayLoopback(benchmark::State& state) {
    TcpTestServer sink(TcpTestServer::Mode::Discard, TARGET);
    BareRelay relay(LISTEN, TARGET, sink.port());
    // Uses the relay's own port, not TUNNEL_PORT, since the kernel chose it. The sink and the
    // volume are those of the other loopback cases, so the three rates can be compared.
    OwnedFd socket = connectTo(LISTEN, relay.port());
    bulk(state, socket.get(), sink, LOOPBACK_BYTES);
}

void TunnelTcpEchoOurs(benchmark::State& state) {
    TcpTestServer echoServer(TcpTestServer::Mode::Echo, TARGET);
    Tunnel tunnel(LISTEN, SERVER, TARGET, echoServer.port());
    if (!tunnel.up()) {
        state.SkipWithError("tunnel did not come up");
        return;
    }
    OwnedFd socket = connectTo(LISTEN, TUNNEL_PORT);
    echo(state, socket.get());
}

void TunnelTcpEchoDirect(benchmark::State& state) {
    TcpTestServer echoServer(TcpTestServer::Mode::Echo, TARGET);
    OwnedFd socket = connectTo(TARGET, echoServer.port());
    echo(state, socket.get());
}

const std::string APP = "127.72.0.4";

void TunnelUdpOursLoopback(benchmark::State& state, double mbps) {
    UdpPeer sink(TARGET, false);
    // This case opens no TCP stream, so the TCP target, port 1, is not used by it. The nonzero UDP
    // port is what makes the tunnel wait for a confirmed direct path.
    Tunnel tunnel(LISTEN, SERVER, TARGET, 1, sink.port());
    if (!tunnel.up()) {
        state.SkipWithError("tunnel did not come up with a confirmed UDP path");
        return;
    }
    udpOneWay(state, UdpSender(APP, LISTEN, UDP_PORT), sink, mbps);
}

void TunnelUdpDirectLoopback(benchmark::State& state, double mbps) {
    UdpPeer sink(TARGET, false);
    udpOneWay(state, UdpSender(APP, TARGET, sink.port()), sink, mbps);
}

void TunnelUdpEchoOurs(benchmark::State& state) {
    UdpPeer echoPeer(TARGET, true);
    Tunnel tunnel(LISTEN, SERVER, TARGET, 1, echoPeer.port());
    if (!tunnel.up()) {
        state.SkipWithError("tunnel did not come up with a confirmed UDP path");
        return;
    }
    // The request enters at the core's local UDP port and the reply returns by the same way to
    // this sender's socket, so a sample covers the tunnel in both directions.
    udpEcho(state, UdpSender(APP, LISTEN, UDP_PORT));
}

void TunnelUdpEchoDirect(benchmark::State& state) {
    UdpPeer echoPeer(TARGET, true);
    udpEcho(state, UdpSender(APP, TARGET, echoPeer.port()));
}

// The 1 Gbit/s link: the client side (this thread, and the tunnel core's threads it starts) in one
// namespace, our server and the sink in another, joined by a veth pair shaped by a token bucket in both
// directions, on documentation addresses.
const std::string CLIENT_SIDE = "198.51.100.1";
const std::string SERVER_SIDE = "198.51.100.2";
// Smaller than the loopback volume because the link sets the pace: 32 MiB is about 268 million
// bits, at least roughly 0.27 seconds per iteration at 1 Gbit/s, where 256 MiB would need over 2
// seconds.
constexpr size_t LINK_BYTES = 32u << 20;

// True only when the command ran and exited with 0. Its output is discarded, so callers supply
// their own error text.
bool shell(const std::string& command) {
    int status = system((command + " >/dev/null 2>&1").c_str());
    return status == 0;
}

// The server side's thread: it lives in its own namespace while the benchmark runs there.
class ServerSide {
  public:
    // Returns only when run has finished its setup, successfully or not. The results are written
    // before m_ready is set under the lock, so ok(), whyNot() and the ports can then be read
    // without it. The thread is started in the body, once the other members exist, because
    // m_thread is declared before them.
    explicit ServerSide(pid_t clientThread) {
        m_thread = std::thread([this, clientThread] { run(clientThread); });
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] { return m_ready; });
    }
    ~ServerSide() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    bool ok() const { return m_ok; }
    const std::string& whyNot() const { return m_whyNot; }
    // This and the accessors below dereference objects that run creates, so call them only after
    // ok() has returned true.
    uint16_t sinkPort() const { return m_sink->port(); }
    uint16_t tunnelPort() const { return m_server->port(); }
    uint16_t tunnelUdpPort() const { return m_server->udpPort(); }
    const TcpTestServer& sink() const { return *m_sink; }
    const UdpPeer& udpSink() const { return *m_udpSink; }

  private:
    // On Linux a thread has its own network namespace, and a socket stays in the one it was
    // created in. The sinks and the server are therefore built on this thread, after it has
    // entered the new namespace.
    void run(pid_t clientThread) {
        std::string whyNot;
        auto space = twtest::NetworkNamespace::enter(&whyNot);
        try {
            if (space == nullptr) {
                throw std::runtime_error(whyNot);
            }
            // Creates both ends of the pair: vs stays here and vc goes straight into the client
            // thread's namespace, which is named by that thread's ID. The client must therefore
            // have entered its namespace already.
            space->ip("link add vs type veth peer name vc netns " + std::to_string(clientThread));
            space->ip("addr add " + SERVER_SIDE + "/24 dev vs");
            space->ip("link set vs up");
            // A token bucket shapes only what leaves an interface, so each end needs its own;
            // onLink sets the same one on vc. The 20 ms latency bounds the queue, about 2.5 MB at
            // 1 Gbit/s, and packets beyond it are dropped.
            if (!shell("tc qdisc add dev vs root tbf rate 1gbit burst 256kb latency 20ms")) {
                throw std::runtime_error("tc tbf failed");
            }
            m_sink = std::make_unique<TcpTestServer>(TcpTestServer::Mode::Discard, SERVER_SIDE);
            m_udpSink = std::make_unique<UdpPeer>(SERVER_SIDE, false);
            // The server and its targets share this side's address, so only the tunnel's own
            // traffic crosses the shaped link; the relayed streams stay within the namespace.
            m_server = startServer(SERVER_SIDE, SERVER_SIDE, m_sink->port(), m_udpSink->port());
            m_ok = m_server != nullptr;
        } catch (const std::exception& e) {
            // An exception leaving a thread function would end the process. Catching it here also
            // lets the code below set m_ready, without which the constructor would wait forever.
            m_whyNot = e.what();
        }
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_ready = true;
            m_changed.notify_all();
            // Holds the thread, and with it the namespace object and the servers, until the
            // destructor sets m_done.
            m_changed.wait(guard, [&] { return m_done; });
        }
        // The tunnel server goes first, while the sinks it relays to still exist, and all three
        // are destroyed before the namespace object.
        m_server.reset();
        m_sink.reset();
        m_udpSink.reset();
    }

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ready = false;
    bool m_done = false;
    bool m_ok = false;
    std::string m_whyNot;
    std::unique_ptr<TcpTestServer> m_sink;
    std::unique_ptr<UdpPeer> m_udpSink;
    std::unique_ptr<tunnelserver::TunnelTestServer> m_server;
};

// Runs body on a fresh thread inside the client side's namespace, with the server side joined to it.
void onLink(benchmark::State& state, const std::function<void(ServerSide&)>& body) {
    std::string whyNot;
    // A separate thread enters the namespace, so the benchmark library's own thread keeps its
    // network. The join below makes it possible to use whyNot and state from that thread without a
    // lock, since this one only waits meanwhile.
    std::thread client([&] {
        auto space = twtest::NetworkNamespace::enter(&whyNot);
        if (space == nullptr) {
            return;
        }
        // The kernel's thread ID, not the process ID: the latter names the main thread, which is
        // not in this namespace, and vc would end up in the wrong place.
        ServerSide server(static_cast<pid_t>(syscall(SYS_gettid)));
        if (!server.ok()) {
            whyNot = server.whyNot();
            return;
        }
        try {
            space->ip("addr add " + CLIENT_SIDE + "/24 dev vc");
            space->ip("link set vc up");
            if (!shell("tc qdisc add dev vc root tbf rate 1gbit burst 256kb latency 20ms")) {
                throw std::runtime_error("tc tbf failed");
            }
        } catch (const std::exception& e) {
            whyNot = e.what();
            return;
        }
        // Threads started from here, such as the core's, inherit this namespace and so reach the
        // server side through vc.
        body(server);
    });
    client.join();
    if (!whyNot.empty()) {
        state.SkipWithError(("no shaped link (needs root, ip and tc): " + whyNot).c_str());
    }
}

void TunnelTcpBulkOursLink(benchmark::State& state) {
    onLink(state, [&](ServerSide& server) {
        // The loopback address here belongs to the client's namespace. The application's stream
        // reaches the core over it unshaped, and the core's connection to the server is what
        // crosses the link.
        CoreClient client("127.0.0.1", SERVER_SIDE, server.tunnelPort());
        if (!client.up) {
            state.SkipWithError("tunnel did not come up");
            return;
        }
        OwnedFd socket = connectTo("127.0.0.1", TUNNEL_PORT);
        bulk(state, socket.get(), server.sink(), LINK_BYTES);
    });
}

void TunnelTcpBulkDirectLink(benchmark::State& state) {
    onLink(state, [&](ServerSide& server) {
        OwnedFd socket = connectTo(SERVER_SIDE, server.sinkPort());
        bulk(state, socket.get(), server.sink(), LINK_BYTES);
    });
}

void TunnelUdpOursLink(benchmark::State& state) {
    onLink(state, [&](ServerSide& server) {
        CoreClient client("127.0.0.1", SERVER_SIDE, server.tunnelPort(), server.tunnelUdpPort());
        if (!client.up) {
            state.SkipWithError("tunnel did not come up with a confirmed UDP path");
            return;
        }
        udpOneWay(state, UdpSender("127.0.0.1", "127.0.0.1", UDP_PORT), server.udpSink(), UDP_PACE_MBPS);
    });
}

void TunnelUdpDirectLink(benchmark::State& state) {
    onLink(state, [&](ServerSide& server) {
        // The receiving end is the same sink that the tunnel case uses, but the datagrams cross
        // the link without the core, so the two loss figures can be set side by side.
        udpOneWay(state, UdpSender(CLIENT_SIDE, SERVER_SIDE, server.udpSink().port()), server.udpSink(),
                  UDP_PACE_MBPS);
    });
}

} // namespace

// Each function builds its own servers and tunnel, so the iterations are fixed: the library then
// has no need to call it repeatedly to find a count. Real time is used because much of the work is
// done on other threads or spent waiting, which the calling thread's CPU time would miss.
BENCHMARK(TunnelTcpBulkOursLoopback)->Name("TunnelTcpBulk/Ours/loopback")->Iterations(4)->UseRealTime();
BENCHMARK(TunnelTcpBulkDirectLoopback)->Name("TunnelTcpBulk/Direct/loopback")->Iterations(4)->UseRealTime();
BENCHMARK(TunnelTcpBulkBareRelayLoopback)
    ->Name("TunnelTcpBulk/BareRelay/loopback")
    ->Iterations(4)
    ->UseRealTime();
BENCHMARK(TunnelTcpBulkOursLink)->Name("TunnelTcpBulk/Ours/link1gbit")->Iterations(3)->UseRealTime();
BENCHMARK(TunnelTcpBulkDirectLink)->Name("TunnelTcpBulk/Direct/link1gbit")->Iterations(3)->UseRealTime();
// The capture passes the pace as the function's second argument, so one function serves the paced
// case and, with 0.0, the unpaced one.
BENCHMARK_CAPTURE(TunnelUdpOursLoopback, paced, UDP_PACE_MBPS)
    ->Name("TunnelUdp/Ours/loopback")
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(TunnelUdpDirectLoopback, paced, UDP_PACE_MBPS)
    ->Name("TunnelUdp/Direct/loopback")
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(TunnelUdpOursLoopback, unpaced, 0.0)
    ->Name("TunnelUdpUnpaced/Ours/loopback")
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(TunnelUdpDirectLoopback, unpaced, 0.0)
    ->Name("TunnelUdpUnpaced/Direct/loopback")
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(TunnelUdpOursLink)->Name("TunnelUdp/Ours/link1gbit")->Iterations(2)->UseRealTime();
BENCHMARK(TunnelUdpDirectLink)->Name("TunnelUdp/Direct/link1gbit")->Iterations(2)->UseRealTime();
// Three iterations of 2000 round trips give percentiles over 6000 samples.
BENCHMARK(TunnelUdpEchoOurs)->Name("TunnelUdpEcho/Ours")->Iterations(3)->UseRealTime();
BENCHMARK(TunnelUdpEchoDirect)->Name("TunnelUdpEcho/Direct")->Iterations(3)->UseRealTime();
BENCHMARK(TunnelTcpEchoOurs)->Name("TunnelTcpEcho/Ours")->Iterations(3)->UseRealTime();
BENCHMARK(TunnelTcpEchoDirect)->Name("TunnelTcpEcho/Direct")->Iterations(3)->UseRealTime();
