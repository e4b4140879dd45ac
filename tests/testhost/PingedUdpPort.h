// A UDP stream port of the host: bound on a loopback address, it records the client's pings, learns the
// client's address from the first one (as a host does) and sends datagrams back to that address. The
// audio and video senders are built on it.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace twtesthost {

class PingedUdpPort {
  public:
    PingedUdpPort() = default;
    ~PingedUdpPort();
    PingedUdpPort(const PingedUdpPort&) = delete;
    PingedUdpPort& operator=(const PingedUdpPort&) = delete;

    // Binds address (a 127.0.0.x or ::1 literal) at port (0: any free port) and starts recording pings;
    // sendBufferBytes > 0 enlarges the send buffer. False when it cannot bind.
    bool start(const std::string& address, uint16_t port, int sendBufferBytes = 0);
    // Stops receiving and closes the socket; safe to call more than once.
    void stop();
    uint16_t port() const { return m_port; }
    bool running() const { return m_running; }

    // Waits until a ping has told the client's address. False on time-out.
    bool waitForClient(std::chrono::milliseconds timeout);
    // Every ping received so far, in order.
    std::vector<std::vector<uint8_t>> pings() const;
    // Waits until at least n pings arrived. False on time-out.
    bool waitForPings(size_t n, std::chrono::milliseconds timeout);
    // Sends the bytes to the client's address; false before a ping told it, or when the send fails.
    bool sendRaw(const std::vector<uint8_t>& bytes);
    // Waits while the client's socket, when it is one of this machine's, holds more than maxQueuedBytes
    // in its receive queue. True once it holds no more (or is not found), false on time-out.
    bool waitForClientToDrain(long maxQueuedBytes, std::chrono::milliseconds timeout);

  private:
    void receiveLoop();

    uint16_t m_port = 0;
    int m_socket = -1;
    std::atomic<bool> m_running{false};
    std::thread m_receiver;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<uint8_t>> m_pings;
    sockaddr_storage m_client{};
    socklen_t m_clientLength = 0;
};

} // namespace twtesthost
