/*
 * Relays UDP datagrams between a server and the first other endpoint heard from, damaging the
 * traffic on the way. Each pump call advances a tick, drains the socket, rolls loss, duplication
 * and delay for what arrived, and queues the surviving copies with a due tick. It then sends the
 * copies that are due and keeps the rest, so nothing moves unless pump is called repeatedly.
 */
#include "LossyRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace enettest {

namespace {

socklen_t fill(int family, const char* text, uint16_t port, sockaddr_storage* address) {
    memset(address, 0, sizeof(*address));
    if (family == AF_INET) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(address);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        inet_pton(AF_INET, text, &in4->sin_addr);
        return sizeof(sockaddr_in);
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    inet_pton(AF_INET6, text, &in6->sin6_addr);
    return sizeof(sockaddr_in6);
}

// Compares only family, port and address, so padding and other fields that recvfrom may fill
// differently cannot break a match.
bool sameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) {
        return false;
    }
    if (a.ss_family == AF_INET) {
        auto& x = reinterpret_cast<const sockaddr_in&>(a);
        auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && memcmp(&x.sin6_addr, &y.sin6_addr, sizeof(in6_addr)) == 0;
}

} // namespace

LossyRelay::LossyRelay(int family, const char* bindText, const char* serverText, uint16_t serverPort,
                       uint32_t seed, RelayDamage damage)
    : m_random(seed), m_damage(damage) {
    // Non-blocking mode is what lets the receive loop in pump end once the queue is empty.
    m_socket = socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_storage local;
    socklen_t length = fill(family, bindText, 0, &local);
    // Asks for 4 MiB, since datagrams the kernel discards between pumps would be losses outside
    // the seeded generator and the counters.
    int buffer = 4 << 20;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        throw std::runtime_error("relay bind");
    }
    m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&local)->sin_port
                                     : reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
    m_serverLength = fill(family, serverText, serverPort, &m_server);
}

LossyRelay::~LossyRelay() {
    close(m_socket);
}

void LossyRelay::forward(bool toServer, const std::vector<uint8_t>& bytes) {
    const sockaddr_storage& to = toServer ? m_server : m_client;
    socklen_t length = toServer ? m_serverLength : m_clientLength;
    // A zero length means no client has been heard yet, so server traffic has nowhere to go and is
    // discarded uncounted.
    if (length == 0) {
        return;
    }
    sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), length);
    ++forwarded;
}

void LossyRelay::pump() {
    ++m_tick;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<uint32_t> delay(0, m_damage.maxDelay);
    uint8_t buffer[65536];
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        ssize_t n =
            recvfrom(m_socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Only a negative result stops the loop; zero is an empty datagram and is relayed like
        // others.
        if (n < 0) {
            break;
        }
        bool fromServer = sameEndpoint(from, m_server);
        if (!fromServer && m_clientLength == 0) {
            m_client = from;
            m_clientLength = fromLength;
        }
        // The order of random draws is part of reproducibility: drop, then duplicate, then one
        // delay per copy. Adding or moving a draw changes the outcome for a given seed.
        if (chance(m_random) < m_damage.drop) {
            ++dropped;
            continue;
        }
        int copies = chance(m_random) < m_damage.duplicate ? 2 : 1;
        duplicated += copies - 1;
        for (int i = 0; i < copies; ++i) {
            // The bound is inclusive and zero means this same pump. A datagram read at tick 10
            // with wait 3 is due at 13, so one read at 11 with wait 0 overtakes it.
            uint32_t wait = delay(m_random);
            delayed += wait > 0;
            m_held.push_back({m_tick + wait, !fromServer, std::vector<uint8_t>(buffer, buffer + n)});
        }
    }
    std::vector<Held> later;
    // Copies due together leave in the order they were queued.
    for (auto& held : m_held) {
        if (held.due <= m_tick) {
            forward(held.toServer, held.bytes);
        } else {
            later.push_back(std::move(held));
        }
    }
    m_held = std::move(later);
}

} // namespace enettest
