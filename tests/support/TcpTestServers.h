// Small TCP peers for byte-exact checks through relays: an echo server, a sink that counts and hashes
// what it receives (or, for throughput, only counts it), and a source that sends seeded bytes. Each
// connection is served on its own thread.
#pragma once

#include "SocketTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace twtest {

// Byte i of the seeded stream of seed: the same bytes for every reader, whatever the chunking.
void fillSeededBytes(uint64_t seed, uint64_t offset, uint8_t* out, size_t length);

// FNV-1a over a byte stream, fed in any chunks.
class StreamHash {
  public:
    void add(const uint8_t* data, size_t length);
    uint64_t value() const { return m_hash; }

  private:
    uint64_t m_hash = 1469598103934665603ull;
};

class TcpTestServer {
  public:
    enum class Mode { Echo, Sink, Discard, Source };

    // Listens on literal:port (0: any free port). A source sends sourceBytes of the stream of seed to each
    // connection and then closes it (0: sends until the peer goes).
    TcpTestServer(Mode mode, const std::string& literal, uint16_t port = 0, uint64_t seed = 1,
                  uint64_t sourceBytes = 0);
    ~TcpTestServer();
    TcpTestServer(const TcpTestServer&) = delete;
    TcpTestServer& operator=(const TcpTestServer&) = delete;

    uint16_t port() const { return m_port; }
    // Connections accepted, and connections the peer has closed (for a sink: fully received).
    int accepted() const;
    int finished() const;
    // Bytes received over all connections, and the hash of the last finished connection's bytes.
    uint64_t bytesReceived() const { return m_received; }
    uint64_t lastHash() const;
    // Waits until finished() reaches count; false at the time-out.
    bool waitFinished(int count, int timeoutMs = 60000) const;

  private:
    void acceptLoop();
    void serve(int socket);

    Mode m_mode;
    uint64_t m_seed;
    uint64_t m_sourceBytes;
    OwnedFd m_listener;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_received{0};
    std::thread m_acceptThread;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<std::thread> m_threads;
    std::vector<int> m_sockets;
    int m_accepted = 0;
    int m_finished = 0;
    uint64_t m_lastHash = 0;
};

} // namespace twtest
