// Small helpers for the socket tests: address literals, owned descriptors and loopback listeners.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace twtest {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// An IPv4 or IPv6 literal with a port; throws on a bad literal.
SocketAddress makeAddress(const std::string& literal, uint16_t port = 0);
// The numeric text and port of an address ("198.51.100.1", "2001:db8::1"), without brackets.
std::string addressLiteral(const sockaddr_storage& address);
uint16_t addressPort(const sockaddr_storage& address);

// A descriptor closed when the owner goes.
class OwnedFd {
  public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : m_fd(fd) {}
    ~OwnedFd();
    OwnedFd(OwnedFd&& other) noexcept : m_fd(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return m_fd; }
    int release();
    void reset(int fd = -1);

  private:
    int m_fd = -1;
};

// A TCP socket listening on literal:port (port 0: any free one) with the given backlog.
OwnedFd listenTcp(const std::string& literal, uint16_t port = 0, int backlog = 16);
// A UDP socket bound to literal:port.
OwnedFd bindUdp(const std::string& literal, uint16_t port = 0);
// Sends every byte on a blocking socket, retrying EINTR and never raising SIGPIPE. False when a send
// fails or takes nothing.
bool sendAll(int socket, const void* data, size_t length);
// The local port of a bound socket.
uint16_t localPort(int fd);
// A TCP socket bound to literal:0 that never listens: connections to its port are refused for as long as
// it lives.
OwnedFd refusingTcpSocket(const std::string& literal);

} // namespace twtest
