#include "TunnelSockets.h"

#include "TunnelClock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int tunnelCreateSocket(int family, int type) {
    return socket(family, type | SOCK_CLOEXEC, 0);
}

int tunnelSetNonBlocking(int socket, bool nonBlocking) {
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) {
        return -1;
    }
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(socket, F_SETFL, flags) < 0 ? -1 : 0;
}

int tunnelSetTimeouts(int socket, int timeoutMs) {
    timeval value{};
    value.tv_sec = timeoutMs / 1000;
    value.tv_usec = (timeoutMs % 1000) * 1000;
    if (setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value)) != 0) {
        return -1;
    }
    return setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value)) != 0 ? -1 : 0;
}

int tunnelSetReuseAddress(int socket) {
    int on = 1;
    return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
}

ssize_t tunnelSend(int socket, const void* data, size_t length) {
    for (;;) {
        ssize_t sent = send(socket, data, length, MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR) {
            return sent;
        }
    }
}

ssize_t tunnelRecv(int socket, void* buffer, size_t length) {
    for (;;) {
        ssize_t received = recv(socket, buffer, length, 0);
        if (received >= 0 || errno != EINTR) {
            return received;
        }
    }
}

ssize_t tunnelSendTo(int socket, const void* data, size_t length, const TunnelAddress& address) {
    for (;;) {
        ssize_t sent = sendto(socket, data, length, MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address.storage), address.length);
        if (sent >= 0 || errno != EINTR) {
            return sent;
        }
    }
}

ssize_t tunnelRecvFrom(int socket, void* buffer, size_t length, TunnelAddress* from) {
    for (;;) {
        from->length = sizeof(from->storage);
        ssize_t received =
            recvfrom(socket, buffer, length, 0, reinterpret_cast<sockaddr*>(&from->storage), &from->length);
        if (received >= 0 || errno != EINTR) {
            return received;
        }
    }
}

bool tunnelSendAll(int socket, const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t sent = tunnelSend(socket, bytes, length);
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

int tunnelPoll(pollfd* entries, size_t count, int timeoutMs) {
    uint64_t deadline = tunnelTickMs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int result = poll(entries, count, timeoutMs);
        if (result >= 0 || errno != EINTR) {
            return result;
        }
        if (timeoutMs > 0) {
            uint64_t now = tunnelTickMs();
            timeoutMs = now >= deadline ? 0 : static_cast<int>(deadline - now);
        }
    }
}

bool tunnelWouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS;
}

int tunnelPendingError(int socket) {
    int value = 0;
    socklen_t length = sizeof(value);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &length) != 0) {
        return errno;
    }
    return value;
}

bool tunnelConnect(int socket, const TunnelAddress& address, int timeoutMs, TunnelAbortCheck abort,
                   void* context) {
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    uint64_t deadline = tunnelTickMs() + static_cast<uint64_t>(timeoutMs);
    for (;;) {
        if (abort != nullptr && abort(context)) {
            errno = EINTR;
            return false;
        }
        uint64_t now = tunnelTickMs();
        if (now >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        uint64_t left = deadline - now;
        pollfd entry{socket, POLLOUT, 0};
        int ready = tunnelPoll(&entry, 1, static_cast<int>(left < 100 ? left : 100));
        if (ready < 0) {
            return false;
        }
        if (ready == 0) {
            continue;
        }
        int err = tunnelPendingError(socket);
        if (err != 0) {
            errno = err;
            return false;
        }
        if ((entry.revents & (POLLERR | POLLHUP)) != 0) {
            errno = ECONNREFUSED;
            return false;
        }
        return true;
    }
}

void tunnelShutdown(int socket) {
    if (socket != TUNNEL_INVALID_SOCKET) {
        shutdown(socket, SHUT_RDWR);
    }
}

void tunnelClose(int socket) {
    if (socket != TUNNEL_INVALID_SOCKET) {
        close(socket);
    }
}

bool tunnelParseIpv4(const std::string& text, uint16_t port, TunnelAddress* address) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) != 1) {
        return false;
    }
    *address = TunnelAddress{};
    std::memcpy(&address->storage, &v4, sizeof(v4));
    address->length = sizeof(v4);
    return true;
}

bool tunnelResolveServer(const std::string& host, uint16_t port, TunnelAddress* address) {
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        *address = TunnelAddress{};
        std::memcpy(&address->storage, &v6, sizeof(v6));
        address->length = sizeof(v6);
        return true;
    }
    if (tunnelParseIpv4(host, port, address)) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
        return false;
    }
    sockaddr_in v4{};
    std::memcpy(&v4, results->ai_addr, sizeof(v4));
    freeaddrinfo(results);
    v4.sin_port = htons(port);
    *address = TunnelAddress{};
    std::memcpy(&address->storage, &v4, sizeof(v4));
    address->length = sizeof(v4);
    return true;
}
