// What the UDP tests of the tunnel core share: a UDP echo target, a rig whose server forwards the default
// UDP ports to it, and local applications that send to the core's UDP listeners.
#pragma once

#include "TunnelTestHarness.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tunneltest {

// Echoes every datagram back to its sender, on its own thread.
class UdpEcho {
  public:
    explicit UdpEcho(const std::string& address);
    ~UdpEcho();
    UdpEcho(const UdpEcho&) = delete;
    UdpEcho& operator=(const UdpEcho&) = delete;
    uint16_t port() const { return m_port; }
    int echoed() const { return m_echoed.load(); }

  private:
    void run();
    twtest::OwnedFd m_socket;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_echoed{0};
    std::thread m_thread;
};

// A local application: one UDP socket on its own address.
struct UdpApp {
    explicit UdpApp(const std::string& address, uint16_t port = 0);
    // Sends to the core's listener on port.
    bool send(const std::string& listen, uint16_t port, const std::vector<uint8_t>& datagram) const;
    // One datagram within timeoutMs, with the port it came from; false when none came.
    bool receive(std::vector<uint8_t>* datagram, uint16_t* fromPort = nullptr, int timeoutMs = 30000) const;
    twtest::OwnedFd socket;
    std::string address;
};

constexpr uint16_t VIDEO_PORT = 47998;
constexpr uint16_t CONTROL_PORT = 47999;
constexpr uint16_t AUDIO_PORT = 48000;

// A rig with the default UDP ports; the server forwards 47998 and 47999 to the echo, 48000 to nothing.
struct UdpRig {
    explicit UdpRig(int number, tunnelserver::ServerOptions options = {});
    // A local application on 127.71.n.(4 + index).
    UdpApp app(int index = 0, uint16_t port = 0) const;
    // The application sends text to port and waits for its echo; true when it came back from that port.
    bool roundTrip(const UdpApp& app, uint16_t port, const std::string& text) const;

    TestAddresses addresses;
    UdpEcho echo;
    TunnelRig rig;
    int number;
};

} // namespace tunneltest
