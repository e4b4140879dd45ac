// What the tunnel core tests share: addresses of their own per test, the capture of the core's log, a
// core started against the tunnel server's double, and small helpers for local connections.
#pragma once

#include "TarnetTunnelCore.h"
#include "TunnelTestServer.h"

#include "SocketTestSupport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tunneltest {

// Each test passes its own number (1 to 250): its listeners, its server and its targets get addresses
// no other test uses, so fixed ports never collide.
struct TestAddresses {
    std::string listen; // 127.71.n.1: the core's listeners
    std::string server; // 127.71.n.2: the tunnel server's double
    std::string target; // 127.71.n.3: where the server relays streams
};
TestAddresses addressesFor(int number);

// The core's log lines, captured process-wide with the time each arrived.
class LogLines {
  public:
    // Points the core's log sink here and forgets earlier lines.
    static void install(TarnetTunnelCore& core);
    static std::vector<std::string> lines();
    static int count(const std::string& fragment);
    // The arrival times of the lines containing the fragment.
    static std::vector<std::chrono::steady_clock::time_point> times(const std::string& fragment);
    // Waits until count(fragment) >= n.
    static bool waitFor(const std::string& fragment, int n = 1, int timeoutMs = 30000);
    static std::string dump();
};

// Polls condition every 5 ms until it holds or the time-out passes.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 30000);

// The local port every stream test listens on (on its own address).
constexpr uint16_t STREAM_PORT = 47989;

// A tunnel server double and a core configured for it.
class TunnelRig {
  public:
    explicit TunnelRig(int number, tunnelserver::ServerOptions options = {});
    ~TunnelRig();

    // Starts the server alone, and points the configuration's ports at it.
    void startServer();
    // Starts the server and then the core; fails the test on an error.
    void start();
    // start() and a wait for the tunnel to come up.
    void startAndWaitUp();
    bool waitUp(int timeoutMs = 30000);

    TestAddresses addresses;
    tunnelserver::ServerOptions serverOptions;
    TunnelClientConfig config;
    std::unique_ptr<tunnelserver::TunnelTestServer> server;
    TarnetTunnelCore core;
};

// A blocking TCP connection to literal:port; throws when it fails.
twtest::OwnedFd connectTcp(const std::string& literal, uint16_t port, int receiveBuffer = 0);
// Receives until length bytes came, the peer closed or timeoutMs passed; returns what came.
std::vector<uint8_t> receiveBytes(int socket, size_t length, int timeoutMs = 30000);
// True when the peer closed the connection (or reset it) within timeoutMs.
bool peerClosed(int socket, int timeoutMs = 30000);

// The top-level member names of a JSON object in order, from python3's strict parser; empty when the text
// is not strict JSON.
std::vector<std::string> jsonKeys(const std::string& json, const std::string& path = "");
// A member's value as python3 writes it (json.dumps), e.g. "null", "12", "\"text\"".
std::string jsonValue(const std::string& json, const std::string& path);

} // namespace tunneltest
