// A connection-test server double on one loopback address: accepts TCP connections on the chosen
// streaming TCP ports and on a lookup port (a free one unless one is given), and echoes every datagram on the
// chosen streaming UDP ports, recording what it got. Ports not chosen stay closed.
#pragma once

#include "SocketTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace twtest {

class PortTestServer {
  public:
    PortTestServer(const std::string& address, const std::vector<uint16_t>& tcpPorts,
                   const std::vector<uint16_t>& udpPorts, uint16_t lookupPort = 0);
    ~PortTestServer();

    uint16_t lookupPort() const { return m_lookupPort; }
    // TCP connections accepted on any port, the lookup port included.
    int connections() const { return m_connections.load(); }
    // The datagrams received on each UDP port.
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> datagrams() const;
    // Waits (up to 10 s) until every UDP port chosen has received count datagrams; false on time-out.
    bool waitForDatagrams(size_t count) const;

  private:
    void serve();

    struct Listener {
        OwnedFd socket;
        uint16_t port;
        bool tcp;
    };
    std::vector<Listener> m_listeners;
    uint16_t m_lookupPort = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::vector<uint16_t> m_udpPorts;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_received;
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> m_datagrams;
    std::thread m_thread;
};

} // namespace twtest
