// The tunnel core's socket calls on Linux: non-blocking and time-out switches, sends that never raise
// SIGPIPE, receives and polls that retry EINTR, a connect that waits in slices, address parsing and
// resolution. Failures leave errno set; mapErrnoToSocketError gives the Winsock number the logs show.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int TUNNEL_INVALID_SOCKET = -1;

struct TunnelAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// A close-on-exec socket of the family and type; -1 on failure.
int tunnelCreateSocket(int family, int type);
// O_NONBLOCK on or off. 0, or -1 with errno.
int tunnelSetNonBlocking(int socket, bool nonBlocking);
// SO_RCVTIMEO and SO_SNDTIMEO in milliseconds (0 = none). 0, or -1 with errno.
int tunnelSetTimeouts(int socket, int timeoutMs);
// SO_REUSEADDR on (a live listener still owns its port exclusively on Linux).
int tunnelSetReuseAddress(int socket);
// Sends with MSG_NOSIGNAL, retrying EINTR. The bytes taken, or -1 with errno (EAGAIN when it would block).
ssize_t tunnelSend(int socket, const void* data, size_t length);
// Receives, retrying EINTR. The bytes read, 0 for an orderly close, or -1 with errno.
ssize_t tunnelRecv(int socket, void* buffer, size_t length);
// A datagram to address with MSG_NOSIGNAL, retrying EINTR. The bytes taken, or -1 with errno.
ssize_t tunnelSendTo(int socket, const void* data, size_t length, const TunnelAddress& address);
// One datagram and its sender, retrying EINTR. The bytes read (0 for an empty datagram), or -1 with errno
// (EAGAIN when none is waiting).
ssize_t tunnelRecvFrom(int socket, void* buffer, size_t length, TunnelAddress* from);
// Sends all bytes on a blocking socket; a time-out ends it. True when everything went out.
bool tunnelSendAll(int socket, const void* data, size_t length);
// poll(2), retrying EINTR with the remaining time. As poll: count, 0 on time-out, -1 with errno.
int tunnelPoll(pollfd* entries, size_t count, int timeoutMs);
// True for the errno values of a non-blocking call that would have to wait.
bool tunnelWouldBlock(int err);
// SO_ERROR of the socket (0 when none), or errno when the query itself fails.
int tunnelPendingError(int socket);

// Asked between the slices of a wait whether to give up.
using TunnelAbortCheck = bool (*)(void* context);
// Connects a non-blocking socket: EINPROGRESS, then POLLOUT in slices of at most 100 ms, then SO_ERROR.
// True when connected. False with errno set: the connect's own error, ETIMEDOUT at the deadline, EINTR
// when abort said so.
bool tunnelConnect(int socket, const TunnelAddress& address, int timeoutMs, TunnelAbortCheck abort,
                   void* context);

// shutdown(SHUT_RDWR): wakes a thread blocked on the socket. The descriptor stays open.
void tunnelShutdown(int socket);
void tunnelClose(int socket);

// Parses a dotted IPv4 literal (inet_pton rules) into address with the port.
bool tunnelParseIpv4(const std::string& text, uint16_t port, TunnelAddress* address);
// The server address: an IPv6 literal, else an IPv4 literal, else the first IPv4 answer of a name lookup.
bool tunnelResolveServer(const std::string& host, uint16_t port, TunnelAddress* address);
