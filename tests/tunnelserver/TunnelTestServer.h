// The tunnel server's side of the tunnel connection, for tests and the benchmark: it hands out the nonce,
// checks the token, sends the session key, relays opened streams to targets chosen by the local port,
// answers pings and records what the client sent. A script per connection switches faults on.
//
// Its UDP half, on a port of its own served by one socket per family (on the server's address and on an
// address of the other family): datagrams are checked against the session key of the current connection,
// probes are answered with acknowledgements, and data (as datagrams or type-8 frames) goes from one
// upstream socket per flow to the UDP target chosen by the local port. Answers go back as datagrams to the
// last authenticated UDP source, from the socket that heard it, or as type-9 frames when the flow's last
// datagram came through the tunnel connection. Path checks are answered on either socket, with or without
// a connection, from the socket that received them.
//
// One connection at a time, on one thread; binds only the addresses it is given (127.0.0.x, ::1 or
// addresses inside a test's own namespace). It never uses the product's tunnel code.
#pragma once

#include "TunnelWire.h"

#include <poll.h>
#include <sys/socket.h>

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
    std::string password;                       // the tunnel key: it keys the token and the path checks' HMAC
    std::map<uint16_t, RelayTarget> targets;    // local port -> where its streams go
    std::map<uint16_t, RelayTarget> udpTargets; // local port -> where its flows go
    uint16_t udpPort = 0;                       // 0: any free port
    // The UDP port's socket of the other family, beside the one on address (empty: ::1 beside an IPv4
    // address, 127.0.0.1 beside an IPv6 one).
    std::string udpOtherAddress;
    // Connection n follows scripts[n]; later connections follow the last entry (none: correct).
    std::vector<ConnectionScript> scripts;
    uint64_t seed = 1;
};

struct OpenSeen {
    uint16_t streamId = 0;
    uint16_t port = 0;
};

// Switches of the UDP half, changed at any time.
struct UdpFaults {
    bool dropAcks = false;            // probes are not answered
    bool dropAllToClient = false;     // nothing goes to the client by UDP
    bool badTag = false;              // datagrams to the client carry a wrong tag
    bool wrongSessionId = false;      // ... or a wrong session id
    bool duplicateAnswers = false;    // every data answer goes out twice with the same counter
    bool answerFromOtherPort = false; // datagrams and path check answers leave from a second socket
    int pathCheckAnswerLimit = -1;    // valid path checks beyond this many get no answer (-1: no limit)
};

struct UdpSeen {
    uint16_t flowId = 0;
    uint16_t localPort = 0;
    uint32_t counter = 0;
    size_t length = 0; // the application's datagram
    bool viaTcp = false;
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
    uint16_t udpPort() const { return m_udpPort; }

    // Faults on the current connection (ignored when none is up):
    // raw bytes to the client, behind what is queued;
    void inject(const std::vector<uint8_t>& bytes);
    // stop (or resume) reading the connection;
    void setStalled(bool stalled);
    // close it.
    void closeConnection();
    void setUdpFaults(const UdpFaults& faults);
    // A raw datagram to the client's last authenticated UDP source (dropped when none is known yet).
    void sendDatagramToClient(const std::vector<uint8_t>& datagram);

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
    // The current connection's session key (zeros before the first).
    SessionKey sessionKey() const;
    bool clientUdpKnown() const;
    // The address of the last authenticated UDP source, as a literal (empty when none).
    std::string clientUdpAddress() const;
    int probesSeen() const;
    int acksSent() const;
    // Authenticated datagrams whose tag or session id was wrong.
    int udpRejected() const;
    // Data datagrams whose counter the server had already seen for the flow.
    int udpDuplicates() const;
    // Valid path checks (answered or withheld), and those refused for their length or their HMAC.
    int pathChecksAnswered() const;
    int pathChecksRefused() const;
    std::vector<UdpSeen> udpData() const;
    // Answers of UDP targets sent to the client, as datagrams and as type-9 frames.
    int udpAnswersDirect() const;
    int udpAnswersViaTcp() const;
    // Waits until condition (called under no lock) holds, or the time-out; true when it held.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000) const;

  private:
    struct Target;
    struct UdpUpstream;
    void run();
    // Polls count entries and, beside them, the UDP sockets, whose datagrams are served outside a
    // connection. Returns how many of the given entries are ready.
    int pollServingUdp(pollfd* entries, size_t count, int timeoutMs);
    void serve(int connection, const ConnectionScript& script, int index);
    bool handshake(int connection, const ConnectionScript& script, int index);
    void relay(int connection, const ConnectionScript& script);
    void waitForClientToGo(int connection);
    bool readFrame(int connection, std::vector<uint8_t>& buffer, size_t& readPos, Frame* frame,
                   int timeoutMs);
    void changed();
    // The UDP half: datagrams on the server's socket m_udp[index] (outside a connection, upstreams is
    // null and only path checks are served), a type-8 frame, an upstream answer.
    void udpFromClient(int index, std::map<uint16_t, UdpUpstream>* upstreams);
    void pathCheckFromClient(int index, const uint8_t* probe, size_t length, const sockaddr_storage& from,
                             socklen_t fromLength);
    void udpPayloadFromClient(std::map<uint16_t, UdpUpstream>& upstreams, uint16_t flowId,
                              const uint8_t* payload, size_t length, uint32_t counter, bool viaTcp);
    void udpAnswer(UdpUpstream& upstream, uint16_t flowId, std::vector<uint8_t>& out);
    void datagramToClient(uint8_t type, uint16_t streamId, const std::vector<uint8_t>& payload);

    ServerOptions m_options;
    int m_listener = -1;
    int m_wake = -1;
    uint16_t m_port = 0;
    // Per family: [0] on address, [1] on the other family's address; the second sockets send the answers
    // that come from another port.
    int m_udp[2] = {-1, -1};
    int m_udpOther[2] = {-1, -1};
    uint16_t m_udpPort = 0;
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
    SessionKey m_sessionKey{};
    UdpFaults m_udpFaults;
    std::vector<std::vector<uint8_t>> m_datagramsToClient;
    sockaddr_storage m_clientUdp{};
    socklen_t m_clientUdpLength = 0;
    int m_clientUdpIndex = 0; // the socket that heard it
    uint32_t m_udpCounter = 0;
    int m_probes = 0;
    int m_acks = 0;
    int m_udpRejected = 0;
    int m_udpDuplicates = 0;
    int m_pathChecksAnswered = 0;
    int m_pathChecksRefused = 0;
    std::vector<UdpSeen> m_udpData;
    int m_udpAnswersDirect = 0;
    int m_udpAnswersViaTcp = 0;
};

} // namespace tunnelserver
