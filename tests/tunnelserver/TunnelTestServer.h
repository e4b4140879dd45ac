// The tunnel server's side of the tunnel connection, for tests and the benchmark: it hands out the nonce,
// checks the token, sends the session key, relays opened streams to targets chosen by the local port,
// answers pings and records what the client sent. A script per connection switches faults on.
//
// One connection at a time, on one thread; binds only the address it is given (127.0.0.x, ::1 or an
// address inside a test's own namespace). It never uses the product's tunnel code.
#pragma once

#include "TunnelWire.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tunnelserver {

struct RelayTarget {
    std::string address;
    uint16_t port = 0;
};

// What the server does on one connection. The defaults are the correct server.
struct ConnectionScript {
    enum class AuthAnswer { Check, Empty, Two };
    enum class Silence { Never, BeforeNonce, AfterNonce, AfterAuth };

    size_t nonceBytes = 4;
    bool zeroNonce = false;
    // Check answers 1 for the right token and 0 for a wrong one.
    AuthAnswer auth = AuthAnswer::Check;
    size_t sessionKeyBytes = 32;
    // From this step on the server sends nothing and only waits for the client to go.
    Silence silence = Silence::Never;
    // A header announcing a payload of this length is sent in place of the nonce (0: none).
    uint32_t nonceAnnouncedLength = 0;
    // Bytes sent in the same write as the session key.
    std::vector<uint8_t> afterSessionKey;
    bool answerPings = true;
};

struct ServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    std::string password;
    std::map<uint16_t, RelayTarget> targets; // local port -> where its streams go
    // Connection n follows scripts[n]; later connections follow the last entry (none: correct).
    std::vector<ConnectionScript> scripts;
    uint64_t seed = 1;
};

struct OpenSeen {
    uint16_t streamId = 0;
    uint16_t port = 0;
};

struct TokenSeen {
    uint32_t nonce = 0;
    std::array<uint8_t, 16> token{};
    bool accepted = false;
};

class TunnelTestServer {
  public:
    explicit TunnelTestServer(ServerOptions options);
    ~TunnelTestServer();
    TunnelTestServer(const TunnelTestServer&) = delete;
    TunnelTestServer& operator=(const TunnelTestServer&) = delete;

    // Listens and starts serving. False with the reason when the address cannot be bound.
    bool start(std::string* error);
    void stop();
    uint16_t port() const { return m_port; }

    // Faults on the current connection (ignored when none is up):
    // raw bytes to the client, behind what is queued;
    void inject(const std::vector<uint8_t>& bytes);
    // stop (or resume) reading the connection;
    void setStalled(bool stalled);
    // close it.
    void closeConnection();

    // What the server saw, copied under its lock.
    int connections() const;
    int authenticated() const;
    std::vector<TokenSeen> tokens() const;
    std::vector<OpenSeen> opens() const;
    std::vector<uint16_t> closesFromClient() const;
    std::vector<std::string> telemetryTexts() const;
    int pingsFromClient() const;
    int pongsFromClient() const;
    int dataFramesForUnknownStreams() const;
    // Close frames sent to the client because a target ended or could not be reached.
    int closesToClient() const;
    // Waits until condition (called under no lock) holds, or the time-out; true when it held.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000) const;

  private:
    struct Target;
    void run();
    void serve(int connection, const ConnectionScript& script, int index);
    bool handshake(int connection, const ConnectionScript& script, int index);
    void relay(int connection, const ConnectionScript& script);
    void waitForClientToGo(int connection);
    bool readFrame(int connection, std::vector<uint8_t>& buffer, size_t& readPos, Frame* frame,
                   int timeoutMs);
    void changed();

    ServerOptions m_options;
    int m_listener = -1;
    int m_wake = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<uint8_t> m_injected;
    bool m_stalled = false;
    bool m_closeRequested = false;
    int m_connections = 0;
    int m_authenticated = 0;
    std::vector<TokenSeen> m_tokens;
    std::vector<OpenSeen> m_opens;
    std::vector<uint16_t> m_closes;
    std::vector<std::string> m_telemetry;
    int m_pings = 0;
    int m_pongs = 0;
    int m_unknownData = 0;
    int m_closesToClient = 0;
};

} // namespace tunnelserver
