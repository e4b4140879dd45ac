// A stand-in for the FRP server in front of a tunnel server: a TCP port forwarder and a UDP forwarder on
// one public address. Every TCP connection gets its own connection to the target; every UDP client source
// gets its own upstream socket, and the target's answers leave from the public socket. UDP in either
// direction can be dropped, all of it or a seeded share.
#pragma once

#include "SocketTestSupport.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace tunnelserver {

struct RelayOptions {
    std::string address;       // the public address, also the source of everything sent upstream
    std::string targetAddress; // the tunnel server
    uint16_t tcpTarget = 0;
    uint16_t udpTarget = 0;
    uint64_t seed = 1;
};

class ForwardingRelay {
  public:
    explicit ForwardingRelay(RelayOptions options);
    ~ForwardingRelay();
    ForwardingRelay(const ForwardingRelay&) = delete;
    ForwardingRelay& operator=(const ForwardingRelay&) = delete;

    uint16_t tcpPort() const { return m_tcpPort; }
    uint16_t udpPort() const { return m_udpPort; }
    // Drops this share (0 to 1) of the datagrams in both directions, by the seeded generator.
    void setUdpDropShare(double share);
    uint64_t datagramsForwarded() const { return m_forwarded.load(); }

  private:
    void run();
    bool drop();

    RelayOptions m_options;
    twtest::OwnedFd m_listener;
    twtest::OwnedFd m_udp;
    uint16_t m_tcpPort = 0;
    uint16_t m_udpPort = 0;
    std::mutex m_lock;
    double m_dropShare = 0;
    std::mt19937_64 m_random;
    std::atomic<uint64_t> m_forwarded{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace tunnelserver
