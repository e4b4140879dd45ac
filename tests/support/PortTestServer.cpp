/*
 * Plays the server side of a connection test with one background thread. The constructor opens all
 * sockets and then starts serve(), which polls them together, counts and closes TCP connections,
 * and stores and echoes datagrams. The test thread reads the results through datagrams() and
 * waitForDatagrams(), which share m_lock with serve(); the connection count and the stop flag are
 * atomics instead.
 */
#include "PortTestServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace twtest {

PortTestServer::PortTestServer(const std::string& address, const std::vector<uint16_t>& tcpPorts,
                               const std::vector<uint16_t>& udpPorts, uint16_t lookupPort)
    : m_udpPorts(udpPorts) {
    OwnedFd lookup = listenTcp(address, lookupPort);
    // Port 0 lets the system pick a free port, so the real number is read back from the socket,
    // and before the socket is moved away.
    m_lookupPort = localPort(lookup.get());
    m_listeners.push_back({std::move(lookup), m_lookupPort, true});
    for (uint16_t port : tcpPorts) {
        m_listeners.push_back({listenTcp(address, port), port, true});
    }
    for (uint16_t port : udpPorts) {
        m_listeners.push_back({bindUdp(address, port), port, false});
    }
    // The thread starts last because serve() reads m_listeners without a lock; the list must not
    // change from here on.
    m_thread = std::thread([this] { serve(); });
}

PortTestServer::~PortTestServer() {
    // serve() sees the flag after at most one 20 ms poll. The join comes before the members are
    // destroyed, so the sockets stay open while the thread uses them.
    m_stop = true;
    m_thread.join();
}

std::map<uint16_t, std::vector<std::vector<uint8_t>>> PortTestServer::datagrams() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_datagrams;
}

bool PortTestServer::waitForDatagrams(size_t count) const {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_received.wait_for(guard, std::chrono::seconds(10), [&] {
        // The slowest port decides: with count 2, ports holding 3 and 1 datagrams still wait. With
        // no UDP ports the wait succeeds at once.
        for (uint16_t port : m_udpPorts) {
            auto found = m_datagrams.find(port);
            if (found == m_datagrams.end() || found->second.size() < count) {
                return false;
            }
        }
        return true;
    });
}

void PortTestServer::serve() {
    std::vector<pollfd> fds;
    for (const auto& listener : m_listeners) {
        // Entry i here belongs to m_listeners[i]; the loop below relies on the two lists having
        // the same order.
        fds.push_back({listener.socket.get(), POLLIN, 0});
    }
    while (!m_stop) {
        if (poll(fds.data(), fds.size(), 20) <= 0) {
            continue;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) {
                continue;
            }
            const Listener& listener = m_listeners[i];
            if (listener.tcp) {
                const int accepted = accept(listener.socket.get(), nullptr, nullptr);
                if (accepted >= 0) {
                    ++m_connections;
                    close(accepted);
                }
                continue;
            }
            uint8_t buffer[2048];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof(from);
            // MSG_DONTWAIT keeps the thread from blocking if poll reported a datagram that is no
            // longer there. An empty datagram gives 0, and is recorded and echoed like the others.
            const ssize_t received = recvfrom(listener.socket.get(), buffer, sizeof(buffer), MSG_DONTWAIT,
                                              reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received < 0) {
                continue;
            }
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // Recording comes before the echo, so a client that has its echo also finds the
                // datagram in datagrams().
                m_datagrams[listener.port].emplace_back(buffer, buffer + received);
            }
            m_received.notify_all();
            sendto(listener.socket.get(), buffer, size_t(received), 0, reinterpret_cast<sockaddr*>(&from),
                   fromLength);
        }
    }
}

} // namespace twtest
