// A FIFO of bytes waiting for a non-blocking socket: the tunnel connection has one, every local stream
// has its own. It never holds more than TUNNEL_SEND_QUEUE_LIMIT bytes, and queued bytes always leave
// before newer ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

constexpr size_t TUNNEL_SEND_QUEUE_LIMIT = 4u << 20;

class TunnelSendQueue {
  public:
    enum class Flush { Empty, WouldBlock, Error };

    // Sends queued chunks in order until the queue is empty, a send would block (or takes nothing), or
    // fails. Error leaves errno set.
    Flush flush(int socket);
    // Queues a copy of the bytes. False, nothing queued, when they would pass the limit.
    bool append(const uint8_t* data, size_t length);
    // Sends the bytes behind anything queued: flushes first, then sends directly, and queues what the
    // socket does not take. False on a send error or when the rest does not fit.
    bool write(int socket, const uint8_t* data, size_t length);

    bool empty() const { return m_chunks.empty(); }
    size_t bytes() const { return m_bytes; }
    void clear();

  private:
    struct Chunk {
        std::vector<uint8_t> data;
        size_t sent = 0;
    };
    std::deque<Chunk> m_chunks;
    size_t m_bytes = 0;
};
