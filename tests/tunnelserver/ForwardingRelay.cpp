/*
 * Relays TCP connections and UDP datagrams between clients and a target from one thread, which the
 * constructor starts and the destructor joins. Each pass of run() builds a fresh poll list from
 * the open pairs and the known UDP sources, then serves it in that same order. Other threads touch
 * only the drop share, which m_lock guards together with the random generator, and the atomic
 * counter and stop flag.
 */
#include "ForwardingRelay.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

namespace tunnelserver {

namespace {

// Longest sleep of one poll. The destructor has no way to wake the thread, so this also bounds how
// long an idle relay takes to see m_stop.
constexpr int SLICE_MS = 50;

struct Pair {
    twtest::OwnedFd client;
    twtest::OwnedFd target;
};

std::string sourceKey(const sockaddr_storage& address) {
    return twtest::addressLiteral(address) + ":" + std::to_string(twtest::addressPort(address));
}

// Moves what one side has to the other; false when the pair is done.
bool pump(int from, int to) {
    uint8_t bytes[65536];
    ssize_t n = recv(from, bytes, sizeof(bytes), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return true;
    }
    // End of stream (n is 0) and errors both return false, so when one side closes, run() drops
    // the whole pair, not just one direction.
    return n > 0 && twtest::sendAll(to, bytes, static_cast<size_t>(n));
}

} // namespace

// Port 0 lets the system choose, and the ports are read back from the sockets. The thread starts
// last because run() uses the other members at once.
ForwardingRelay::ForwardingRelay(RelayOptions options)
    : m_options(std::move(options)), m_listener(twtest::listenTcp(m_options.address, 0)),
      m_udp(twtest::bindUdp(m_options.address, 0)), m_tcpPort(twtest::localPort(m_listener.get())),
      m_udpPort(twtest::localPort(m_udp.get())), m_random(m_options.seed),
      m_thread(&ForwardingRelay::run, this) {}

ForwardingRelay::~ForwardingRelay() {
    m_stop = true;
    // Joined before the members go, as the thread still uses the sockets until it returns.
    m_thread.join();
}

void ForwardingRelay::setUdpDropShare(double share) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dropShare = share;
}

bool ForwardingRelay::drop() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Draws lie in [0, 1): a share of 0.25 drops about one datagram in four. A share of 0 takes no
    // number from the generator.
    return m_dropShare > 0 && std::uniform_real_distribution<double>(0, 1)(m_random) < m_dropShare;
}

void ForwardingRelay::run() {
    std::vector<Pair> pairs;
    // Client source -> (its address, the upstream socket bound to the public address).
    std::map<std::string, std::pair<sockaddr_storage, twtest::OwnedFd>> upstreams;
    twtest::SocketAddress udpTarget = twtest::makeAddress(m_options.targetAddress, m_options.udpTarget);
    uint8_t datagram[2048];
    while (!m_stop) {
        std::vector<pollfd> entries = {{m_listener.get(), POLLIN, 0}, {m_udp.get(), POLLIN, 0}};
        for (const Pair& pair : pairs) {
            entries.push_back({pair.client.get(), POLLIN, 0});
            entries.push_back({pair.target.get(), POLLIN, 0});
        }
        // These pointers stay valid when new sources are added below, because inserting into a
        // std::map does not move its elements.
        std::vector<std::pair<const sockaddr_storage*, int>> answers;
        for (auto& [key, upstream] : upstreams) {
            entries.push_back({upstream.second.get(), POLLIN, 0});
            answers.push_back({&upstream.first, upstream.second.get()});
        }
        if (poll(entries.data(), entries.size(), SLICE_MS) <= 0) {
            continue;
        }
        // A connection accepted in this pass has no entries yet.
        const size_t polledPairs = pairs.size();
        if ((entries[0].revents & POLLIN) != 0) {
            twtest::OwnedFd client(accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            twtest::SocketAddress target = twtest::makeAddress(m_options.targetAddress, m_options.tcpTarget);
            twtest::OwnedFd upstream(socket(target.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (client.get() >= 0 &&
                connect(upstream.get(), reinterpret_cast<const sockaddr*>(&target.storage), target.length) ==
                    0) {
                pairs.push_back({std::move(client), std::move(upstream)});
            }
        }
        if ((entries[1].revents & POLLIN) != 0) {
            sockaddr_storage from{};
            socklen_t length = sizeof(from);
            ssize_t n;
            while ((n = recvfrom(m_udp.get(), datagram, sizeof(datagram), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length)) >= 0) {
                auto& upstream = upstreams[sourceKey(from)];
                // A descriptor below 0 marks an entry that operator[] has just made for a new
                // source.
                if (upstream.second.get() < 0) {
                    upstream.first = from;
                    upstream.second = twtest::bindUdp(m_options.address, 0);
                }
                if (!drop()) {
                    sendto(upstream.second.get(), datagram, static_cast<size_t>(n), 0,
                           reinterpret_cast<const sockaddr*>(&udpTarget.storage), udpTarget.length);
                    ++m_forwarded;
                }
                // recvfrom overwrites the length, so it is reset before the next call.
                length = sizeof(from);
            }
        }
        std::vector<bool> done(polledPairs, false);
        for (size_t i = 0; i < polledPairs; ++i) {
            // Entries 0 and 1 are the public sockets, then come two per pair, then the upstreams.
            // With 3 polled pairs, pair 1 has entries 4 and 5, and the upstreams start at 8.
            const pollfd* pair = &entries[2 + 2 * i];
            done[i] = ((pair[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                       !pump(pairs[i].client.get(), pairs[i].target.get())) ||
                      ((pair[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                       !pump(pairs[i].target.get(), pairs[i].client.get()));
        }
        size_t index = 2 + 2 * polledPairs;
        for (size_t i = 0; i < answers.size(); ++i, ++index) {
            if ((entries[index].revents & POLLIN) == 0) {
                continue;
            }
            ssize_t n;
            while ((n = recv(answers[i].second, datagram, sizeof(datagram), MSG_DONTWAIT)) >= 0) {
                if (!drop()) {
                    sendto(m_udp.get(), datagram, static_cast<size_t>(n), 0,
                           reinterpret_cast<const sockaddr*>(answers[i].first), sizeof(sockaddr_storage));
                    ++m_forwarded;
                }
            }
        }
        // Erasing from the back keeps the lower indices in step with done.
        for (size_t i = polledPairs; i-- > 0;) {
            if (done[i]) {
                pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

} // namespace tunnelserver
