/*
 * Builds IPv4 and IPv6 addresses from text and turns them into bound sockets held by a move-only
 * owner. listenTcp, bindUdp and refusingTcpSocket share boundSocket and differ in the socket type
 * and in whether listen follows. Failures to create, bind or listen throw with the errno text,
 * while sendAll reports failure through its result.
 */
#include "SocketTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace twtest {

SocketAddress makeAddress(const std::string& literal, uint16_t port) {
    SocketAddress address;
    // Both pointers view the same zeroed storage, so fields not set here, such as the IPv6 scope
    // id, stay zero.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (inet_pton(AF_INET, literal.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        address.length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, literal.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        address.length = sizeof(sockaddr_in6);
    } else {
        throw std::invalid_argument("not an address literal: " + literal);
    }
    return address;
}

std::string addressLiteral(const sockaddr_storage& address) {
    // This size also fits IPv4 text. An address of another family leaves the string empty.
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof(text));
    } else if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof(text));
    }
    return text;
}

uint16_t addressPort(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return 0;
}

OwnedFd::~OwnedFd() {
    reset();
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    // other is emptied before reset closes the old descriptor, so moving an object onto itself
    // keeps its descriptor open.
    reset(other.release());
    return *this;
}

int OwnedFd::release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void OwnedFd::reset(int fd) {
    if (m_fd >= 0) {
        close(m_fd);
    }
    m_fd = fd;
}

bool sendAll(int socket, const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ssize_t sent = send(socket, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        // send may take less than it was offered: if it takes 4 of 10 bytes, the next round offers
        // the remaining 6.
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

namespace {

OwnedFd boundSocket(const std::string& literal, uint16_t port, int type) {
    SocketAddress address = makeAddress(literal, port);
    // Owned from here on, so the throws below also close the socket.
    OwnedFd fd(socket(address.storage.ss_family, type | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        throw std::runtime_error("socket: " + std::string(strerror(errno)));
    }
    if (port != 0) {
        // Fixed ports (inside a test's own namespace) may still be in TIME_WAIT from an earlier case.
        int on = 1;
        // Has to come before bind, which is where the address conflict would be reported.
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address.storage), address.length) < 0) {
        throw std::runtime_error("bind " + literal + ": " + strerror(errno));
    }
    return fd;
}

} // namespace

OwnedFd listenTcp(const std::string& literal, uint16_t port, int backlog) {
    OwnedFd fd = boundSocket(literal, port, SOCK_STREAM);
    if (listen(fd.get(), backlog) < 0) {
        throw std::runtime_error("listen: " + std::string(strerror(errno)));
    }
    return fd;
}

OwnedFd bindUdp(const std::string& literal, uint16_t port) {
    return boundSocket(literal, port, SOCK_DGRAM);
}

uint16_t localPort(int fd) {
    // Zeroed so that a failed getsockname leaves no known family and the result is 0 instead of a
    // stray number.
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return addressPort(address);
}

OwnedFd refusingTcpSocket(const std::string& literal) {
    // Holding the port without listening keeps it from being handed to another socket as a free
    // port.
    return boundSocket(literal, 0, SOCK_STREAM);
}

} // namespace twtest
