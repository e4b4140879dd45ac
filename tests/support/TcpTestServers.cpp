/*
 * An accept thread polls the listener and starts a serve thread for each connection, which sends
 * seeded bytes or receives until the stream ends, then records its result and wakes waitFinished.
 * m_lock guards the counts, the last hash and the growing lists, while the stop flag and the byte
 * total are atomic. Sockets stay open until the destructor.
 */
#include "TcpTestServers.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace twtest {

namespace {

// The result depends on the argument alone, so a word of the stream can be computed without those
// before it.
uint64_t splitmix64(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

} // namespace

void fillSeededBytes(uint64_t seed, uint64_t offset, uint8_t* out, size_t length) {
    for (size_t i = 0; i < length;) {
        uint64_t position = offset + i;
        uint64_t word = splitmix64(seed * 0x100000001b3ull + position / 8);
        // Starts inside a word when the offset is not a multiple of 8: offset 6 and length 4 take
        // bytes 6 and 7 of word 0, then bytes 0 and 1 of word 1.
        for (unsigned b = static_cast<unsigned>(position % 8); b < 8 && i < length; ++b, ++i) {
            out[i] = static_cast<uint8_t>(word >> (8 * b));
        }
    }
}

void StreamHash::add(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        m_hash = (m_hash ^ data[i]) * 1099511628211ull;
    }
}

TcpTestServer::TcpTestServer(Mode mode, const std::string& literal, uint16_t port, uint64_t seed,
                             uint64_t sourceBytes)
    : m_mode(mode), m_seed(seed), m_sourceBytes(sourceBytes), m_listener(listenTcp(literal, port, 64)),
      m_port(localPort(m_listener.get())) {
    // Started in the body, when the members declared after the thread, such as the mutex, already
    // exist.
    m_acceptThread = std::thread(&TcpTestServer::acceptLoop, this);
}

TcpTestServer::~TcpTestServer() {
    m_stop = true;
    // Once this thread has ended, nothing adds to the two lists, so the loops below can walk them
    // without the lock.
    m_acceptThread.join();
    {
        // Released before the joins, because serve needs this lock to finish.
        std::lock_guard<std::mutex> guard(m_lock);
        for (int socket : m_sockets) {
            // Wakes threads blocked in recv or send. Closing waits until they are joined, so a
            // descriptor number cannot be reused under them.
            shutdown(socket, SHUT_RDWR);
        }
    }
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    for (int socket : m_sockets) {
        close(socket);
    }
}

int TcpTestServer::accepted() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_accepted;
}

int TcpTestServer::finished() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_finished;
}

uint64_t TcpTestServer::lastHash() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastHash;
}

bool TcpTestServer::waitFinished(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_finished >= count; });
}

void TcpTestServer::acceptLoop() {
    while (!m_stop) {
        pollfd entry{m_listener.get(), POLLIN, 0};
        // The 100 ms limit bounds how long the loop takes to notice m_stop when no connection
        // arrives.
        if (poll(&entry, 1, 100) <= 0) {
            continue;
        }
        int socket = accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            continue;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_accepted;
        m_sockets.push_back(socket);
        m_threads.emplace_back(&TcpTestServer::serve, this, socket);
    }
}

void TcpTestServer::serve(int socket) {
    std::vector<uint8_t> buffer(256 * 1024);
    StreamHash hash;
    if (m_mode == Mode::Source) {
        for (uint64_t offset = 0; !m_stop && (m_sourceBytes == 0 || offset < m_sourceBytes);) {
            size_t chunk = buffer.size();
            // The last chunk is cut to fit: 300000 bytes go out as 262144 and then 37856.
            if (m_sourceBytes != 0 && m_sourceBytes - offset < chunk) {
                chunk = static_cast<size_t>(m_sourceBytes - offset);
            }
            fillSeededBytes(m_seed, offset, buffer.data(), chunk);
            if (!sendAll(socket, buffer.data(), chunk)) {
                break;
            }
            offset += chunk;
        }
        shutdown(socket, SHUT_WR);
    } else {
        for (;;) {
            ssize_t n = recv(socket, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            m_received += static_cast<uint64_t>(n);
            if (m_mode == Mode::Sink) {
                hash.add(buffer.data(), static_cast<size_t>(n));
            } else if (m_mode == Mode::Echo && !sendAll(socket, buffer.data(), static_cast<size_t>(n))) {
                break;
            }
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_finished;
    // Only a sink feeds the hash; the other modes store its starting value here.
    m_lastHash = hash.value();
    m_changed.notify_all();
}

} // namespace twtest
