// A UDP port of the host that records every datagram it receives (with its source), for the client's
// pings and other one-way traffic. Binds a 127.0.0.x address only.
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

namespace twtest {

struct ReceivedDatagram {
    std::string bytes;
    sockaddr_in source;
};

class DatagramSink {
  public:
    // Binds address at port (0: any free port) and starts receiving; bound() tells whether it worked.
    explicit DatagramSink(const std::string& address = "127.0.0.1", uint16_t port = 0);
    ~DatagramSink();
    DatagramSink(const DatagramSink&) = delete;
    DatagramSink& operator=(const DatagramSink&) = delete;

    bool bound() const { return m_socket >= 0; }
    uint16_t port() const { return m_port; }
    std::vector<ReceivedDatagram> datagrams() const;
    // Waits until at least count datagrams arrived; false on time-out.
    bool waitForCount(size_t count,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;

  private:
    void receive();

    int m_socket = -1;
    uint16_t m_port = 0;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_arrived;
    std::vector<ReceivedDatagram> m_datagrams;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace twtest
