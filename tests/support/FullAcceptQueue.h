// A TCP listener that never completes a client's connection, and the check that a client's connect is
// pending, for tests of the waits for a TCP connection.
#pragma once

#include "SocketTestSupport.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace twtest {

// Listens on an IPv4 literal:port (port 0: any free one) with a backlog of 0, so that the kernel queues
// one finished handshake, and fills that place with a connection nobody accepts: later connection
// requests are dropped, and a client's connect stays pending until it gives up. Throws when the filler's
// handshake does not reach the queue.
class FullAcceptQueue {
  public:
    explicit FullAcceptQueue(const std::string& literal, uint16_t port = 0);

    uint16_t port() const { return m_port; }

  private:
    OwnedFd m_listener;
    OwnedFd m_filler;
    uint16_t m_port = 0;
};

// Waits until this network holds a TCP socket that is still connecting (state SYN_SENT) to the IPv4
// literal:port, i.e. a client's connect is pending there. False when none appeared within timeout.
bool waitForPendingTcpConnect(const std::string& literal, uint16_t port,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace twtest
