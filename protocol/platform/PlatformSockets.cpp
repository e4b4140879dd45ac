/*
 * Wraps Linux sockets, polling and name resolution for the streaming core. Sockets are created in
 * one place; TCP connects run non-blocking under a timeout and are then switched to blocking.
 * Waits go through poll helpers that survive signals, with an optional abort check between slices.
 * Host resolution can probe each candidate with a real TCP connect and reuses the same connect
 * path. Failures are reported through errno or as mapped socket error numbers, so several helpers
 * take care to keep errno intact across logging and closing.
 */
#include "PlatformSockets.h"

#include "CoreLog.h"
#include "PlatformThreads.h"
#include "SocketErrors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Allocation and release are kept as a pair, because a result list must be freed by the
// counterpart of the function that built it.
constexpr HostResolver kSystemResolver = {getaddrinfo, freeaddrinfo};

// The name that a DNS64 resolver answers with synthesised addresses only (RFC 7050).
constexpr const char* kNat64DiscoveryName = "ipv4only.arpa.";

// Logs format with the Winsock number of err and leaves err in errno for the caller.
void logSocketError(const char* format, int err) {
    coreLog(format, mapErrnoToSocketError(err));
    // Logging may itself change errno, so the value is put back afterwards.
    errno = err;
}

// Closes the socket without disturbing errno.
void closeKeepingErrno(int socket) {
    // A close can overwrite errno, which would hide the failure the caller is about to read.
    int err = errno;
    close(socket);
    errno = err;
}

int setBlocking(int socket, bool blocking) {
    int flags = fcntl(socket, F_GETFL);
    if (flags < 0) {
        return -1;
    }
    // F_SETFL replaces all the status flags, so the current ones are read first and only
    // O_NONBLOCK is changed.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(socket, F_SETFL, flags);
}

sockaddr_storage copyAddress(const void* address, socklen_t length) {
    sockaddr_storage copy{};
    // The copy is limited to the size of the storage; a shorter address leaves the remaining bytes
    // zero.
    memcpy(&copy, address, std::min<size_t>(length, sizeof(copy)));
    return copy;
}

// poll(2) is never restarted after a signal handler ran: wait again for the time that is left.
int pollRestarting(pollfd* fds, nfds_t count, int timeoutMs) {
    const uint64_t deadline = timeoutMs > 0 ? clockMillis() + static_cast<uint64_t>(timeoutMs) : 0;
    for (;;) {
        int result = poll(fds, count, timeoutMs);
        if (result >= 0 || errno != EINTR) {
            return result;
        }
        // Zero and negative timeouts are repeated unchanged: zero returns at once and negative
        // waits without limit. A 100 ms wait interrupted after 30 ms continues with 70.
        if (timeoutMs > 0) {
            uint64_t now = clockMillis();
            timeoutMs = now >= deadline ? 0 : static_cast<int>(deadline - now);
        }
    }
}

void requestReceiveBuffer(int socket, int size) {
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) < 0) {
        // A refused size is only logged; the socket keeps its earlier buffer and stays usable.
        coreLog("Set rcv buffer size failed: %d\n", socketLastError());
        return;
    }
    // Linux does not refuse a size above its limit; it grants what it allows (counting its own
    // bookkeeping in), so the size in force is what getsockopt reports.
    int granted = 0;
    socklen_t grantedLength = sizeof(granted);
    if (getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &grantedLength) == 0) {
        coreLog("Receive buffer size: requested %d, granted %d\n", size, granted);
    }
}

void disablePathMtuDiscovery(int socket, int family) {
    // With this setting the kernel leaves the IPv4 don't-fragment bit clear, so routers may split
    // large packets. Linux gives the IPv6 constant of the same meaning the same value, so one
    // variable serves both families. A failure is logged and the connection goes on.
    int value = IP_PMTUDISC_DONT;
    if (family == AF_INET) {
        if (setsockopt(socket, IPPROTO_IP, IP_MTU_DISCOVER, &value, sizeof(value)) < 0) {
            coreLog("setsockopt(IP_MTU_DISCOVER, IP_PMTUDISC_DONT) failed: %d\n", socketLastError());
        }
    } else if (setsockopt(socket, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &value, sizeof(value)) < 0) {
        coreLog("setsockopt(IPV6_MTU_DISCOVER, IP_PMTUDISC_DONT) failed: %d\n", socketLastError());
    }
}

using ResolverAnswer = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

// Asks the resolver for a stream (TCP) address of host. Returns 0 with the answer (possibly empty), or
// the mapped resolver error.
int resolveStreamAddresses(const char* host, int family, ResolverAnswer* answer) {
    // Copied once, so that the list is released by the partner of the function that made it, even
    // if hostResolver is replaced meanwhile.
    const HostResolver resolver = hostResolver;
    addrinfo hints{};
    hints.ai_family = family;
    // Asks for addresses only of families this machine has configured.
    hints.ai_flags = AI_ADDRCONFIG;
    // Without a socket type the resolver may list the same address once per type, which would
    // upset the single-answer test in resolveHostName.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    // mapResolverError reads errno for EAI_SYSTEM; clearing it first keeps an old value from being
    // taken for the cause.
    errno = 0;
    int err = resolver.resolve(host, nullptr, &hints, &result);
    if (err != 0) {
        return mapResolverError(err);
    }
    *answer = ResolverAnswer(result, resolver.release);
    return 0;
}

bool inIpv4Block(uint32_t address, uint32_t block, int prefixBits) {
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 is handled apart and matches every
    // address. Prefix 12 shifts by 20 and gives 0xFFF00000.
    uint32_t mask = prefixBits == 0 ? 0 : ~uint32_t{0} << (32 - prefixBits);
    return (address & mask) == (block & mask);
}

uint32_t ipv4Bits(const in_addr& address) {
    // Host order puts the first octet in the top byte, which is what the block constants and masks
    // expect.
    return ntohl(address.s_addr);
}

// A literal IPv4 address in a block that is never routed to the internet; a resolver that returns it as
// one IPv6 address has synthesised that address for a NAT64 network.
bool isNonRoutedIpv4Literal(const char* host) {
    in_addr literal{};
    // Host names fail this parse, so only dotted-decimal text goes further.
    if (inet_pton(AF_INET, host, &literal) != 1) {
        return false;
    }
    uint32_t a = ipv4Bits(literal);
    // The three private-use blocks, the link-local block and the shared block used for
    // carrier-grade NAT.
    return inIpv4Block(a, 0x0A000000, 8) || inIpv4Block(a, 0xAC100000, 12) ||
           inIpv4Block(a, 0xC0A80000, 16) || inIpv4Block(a, 0xA9FE0000, 16) || inIpv4Block(a, 0x64400000, 10);
}

bool inIpv6Block(const uint8_t* address, const uint8_t* block, int prefixBits) {
    for (int bit = 0; bit < prefixBits; ++bit) {
        // Bits are compared from the most significant down: prefix 10 covers all of byte 0 and the
        // top two bits of byte 1.
        uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        if ((address[bit / 8] & mask) != (block[bit / 8] & mask)) {
            return false;
        }
    }
    return true;
}

// Where RFC 6052 puts the IPv4 address inside an IPv6 address for one prefix length: prefixBytes bytes of
// prefix, the four IPv4 bytes at ipv4At (byte 8 is the reserved octet and never holds one), and the
// suffix from suffixFrom to the end.
struct Nat64Layout {
    int prefixBytes;
    int ipv4At[4];
    int suffixFrom;
};

// In the /40 row the prefix fills bytes 0 to 4, the IPv4 address takes 5, 6, 7 and 9 with byte 8
// skipped, and the suffix starts at 10.
constexpr Nat64Layout kNat64Layouts[] = {
    {4, {4, 5, 6, 7}, 9},      // /32
    {5, {5, 6, 7, 9}, 10},     // /40
    {6, {6, 7, 9, 10}, 11},    // /48
    {7, {7, 9, 10, 11}, 12},   // /56
    {8, {9, 10, 11, 12}, 13},  // /64
    {12, {12, 13, 14, 15}, 16} // /96
};

// The IPv4 addresses behind the discovery name (RFC 7050): 192.0.0.170 and 192.0.0.171.
bool embedsWellKnownIpv4(const uint8_t* address, const Nat64Layout& layout) {
    const uint8_t* b = address;
    const int* at = layout.ipv4At;
    return b[at[0]] == 192 && b[at[1]] == 0 && b[at[2]] == 0 && (b[at[3]] == 170 || b[at[3]] == 171);
}

} // namespace

void setAddressPort(sockaddr_storage* address, uint16_t port) {
    // Any other family is left unchanged, since its port position is unknown.
    if (address->ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(port);
    } else if (address->ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(port);
    }
}

int mapResolverError(int err) {
    switch (err) {
    case EAI_NONAME:
        return RESOLVE_ERROR_HOST_NOT_FOUND;
    case EAI_AGAIN:
        return RESOLVE_ERROR_TRY_AGAIN;
    // Both codes mean that the name is known but has no address of the requested kind.
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return RESOLVE_ERROR_NO_DATA;
    case EAI_FAMILY:
        return RESOLVE_ERROR_FAMILY;
    case EAI_SOCKTYPE:
        return RESOLVE_ERROR_SOCKET_TYPE;
    case EAI_SERVICE:
        return RESOLVE_ERROR_SERVICE;
    case EAI_MEMORY:
        return RESOLVE_ERROR_NO_MEMORY;
    case EAI_BADFLAGS:
        return RESOLVE_ERROR_BAD_FLAGS;
    case EAI_SYSTEM:
        // EAI_SYSTEM means the cause is in errno, so nothing that could change errno may run
        // between the resolver call and this test.
        if (errno != 0) {
            return socketLastError();
        }
        return RESOLVE_ERROR_NO_RECOVERY;
    default:
        return RESOLVE_ERROR_NO_RECOVERY;
    }
}

// Replaceable at run time; each lookup reads it afresh.
HostResolver hostResolver = kSystemResolver;

const HostResolver& systemHostResolver() {
    return kSystemResolver;
}

int createSocket(int family, int type, int protocol, bool nonBlocking) {
    // Passing the flags to socket() sets them atomically, so a process started by another thread
    // at that moment cannot inherit the descriptor.
    int flags = SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    int s = socket(family, type | flags, protocol);
    if (s < 0) {
        logSocketError("socket() failed: %d\n", errno);
        return PLT_INVALID_SOCKET;
    }
    return s;
}

int bindUdpSocket(int family, const sockaddr_storage* localAddress, socklen_t addressLength,
                  int receiveBufferSize) {
    int s = createSocket(family, SOCK_DGRAM, IPPROTO_UDP, false);
    if (s == PLT_INVALID_SOCKET) {
        return PLT_INVALID_SOCKET;
    }

    sockaddr_storage bindAddress{};
    socklen_t bindLength;
    // Family 0 counts as no address. The zeroed structure then stands for the wildcard address
    // with port 0, which binds to all interfaces.
    if (localAddress == nullptr || localAddress->ss_family == 0) {
        bindAddress.ss_family = static_cast<sa_family_t>(family);
        bindLength = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    } else {
        bindAddress = copyAddress(localAddress, addressLength);
        // Any port in the caller's address is dropped, so the kernel picks a free one. Only the
        // local copy changes.
        setAddressPort(&bindAddress, 0);
        bindLength = addressLength;
    }
    if (bind(s, reinterpret_cast<sockaddr*>(&bindAddress), bindLength) < 0) {
        logSocketError("bind() failed: %d\n", errno);
        closeKeepingErrno(s);
        return PLT_INVALID_SOCKET;
    }

    // An ICMP port-unreachable never breaks a receive loop here: recvUdpSocket skips the error it leaves.
    if (receiveBufferSize != 0) {
        requestReceiveBuffer(s, receiveBufferSize);
    }
    return s;
}

int connectTcpSocket(const sockaddr_storage* address, socklen_t addressLength, uint16_t port, int timeoutSec,
                     WaitAbortCheck abort) {
    // Non-blocking, so that connect returns at once and the poll below, not the kernel's much
    // longer retry period, limits the wait.
    int s = createSocket(address->ss_family, SOCK_STREAM, IPPROTO_TCP, true);
    if (s == PLT_INVALID_SOCKET) {
        return PLT_INVALID_SOCKET;
    }
    disablePathMtuDiscovery(s, address->ss_family);

    sockaddr_storage target = copyAddress(address, addressLength);
    setAddressPort(&target, port);

    int err = 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&target), addressLength) < 0) {
        err = errno;
        if (err == EINPROGRESS || err == EAGAIN) {
            PLT_POLL_ENTRY entry = {s, PLT_POLL_WRITE, 0};
            int ready = pollSocketsAbortable(&entry, 1, timeoutSec * 1000, abort);
            if (ready < 0 && errno == EINTR) {
                err = EINTR; // abort said to give up; the poll itself never ends with EINTR
            } else if (ready < 0) {
                err = errno;
                logSocketError("pollSockets() failed: %d\n", err);
            } else if (ready == 0) {
                coreLog("Connection timed out after %d seconds (TCP port %u)\n", timeoutSec, port);
                // The socket is closed before errno is set, because the close could overwrite it.
                close(s);
                errno = ETIMEDOUT;
                return PLT_INVALID_SOCKET;
            } else {
                // Writability only says that the attempt has ended. SO_ERROR holds its outcome and
                // replaces err: 0 means connected, anything else is the cause.
                socklen_t errLength = sizeof(err);
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &errLength) < 0) {
                    err = errno;
                } else if (err == 0 && (entry.revents & PLT_POLL_ERROR)) {
                    // The poll saw the connection fail, but the kernel recorded no cause.
                    err = ECONNABORTED;
                }
            }
        }
    }
    // Callers receive a blocking socket. sendAll relies on that, since it treats EAGAIN as a
    // failure.
    if (err == 0 && setBlocking(s, true) < 0) {
        err = errno;
    }
    if (err != 0) {
        logSocketError("connect() failed: %d\n", err);
        closeKeepingErrno(s);
        return PLT_INVALID_SOCKET;
    }
    return s;
}

int setTcpNoDelay(int socket) {
    // Turns off Nagle's algorithm, so small writes are sent without waiting for earlier data to be
    // acknowledged.
    int on = 1;
    if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) < 0) {
        return socketLastError();
    }
    return 0;
}

int setRecvTimeout(int socket, int timeoutMs) {
    timeval timeout{};
    // Splits the time into seconds and microseconds: 2500 ms gives 2 and 500000. Zero removes the
    // limit, so receives can block indefinitely.
    timeout.tv_sec = timeoutMs / 1000;
    timeout.tv_usec = (timeoutMs % 1000) * 1000;
    return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

void shutdownSocket(int socket) {
    // Ends both directions of a connected TCP socket and wakes a thread blocked in recv on it,
    // while the descriptor stays valid until closeSocket.
    shutdown(socket, SHUT_RDWR);
}

void closeSocket(int socket) {
    close(socket);
}

int sendAll(int socket, const void* data, int length) {
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        int piece = std::min(length - sent, SEND_PIECE_SIZE);
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
        // would end the process by default.
        ssize_t result = send(socket, bytes + sent, static_cast<size_t>(piece), MSG_NOSIGNAL);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Earlier pieces may already have gone out, and their number is not reported. The
            // stream position is then unknown, so the whole message cannot simply be sent again.
            return -1;
        }
        sent += static_cast<int>(result);
    }
    return sent;
}

int pollSockets(PLT_POLL_ENTRY* entries, int count, int timeoutMs) {
    // A negative count would become a huge unsigned number in the casts below.
    if (count < 0) {
        errno = EINVAL;
        return -1;
    }
    constexpr int kStackEntries = 8;
    pollfd stackFds[kStackEntries];
    std::unique_ptr<pollfd[]> heapFds;
    pollfd* fds = stackFds;
    // Up to 8 entries use the stack, so small polls need no allocation.
    if (count > kStackEntries) {
        heapFds.reset(new (std::nothrow) pollfd[static_cast<size_t>(count)]);
        if (heapFds == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        fds = heapFds.get();
    }

    for (int i = 0; i < count; ++i) {
        short events = 0;
        if (entries[i].events & PLT_POLL_READ) {
            events |= POLLIN;
        }
        if (entries[i].events & PLT_POLL_WRITE) {
            events |= POLLOUT;
        }
        // An entry that asks for nothing is left out; poll would still report its errors.
        fds[i] = {events != 0 ? entries[i].socket : -1, events, 0};
        // Cleared before the wait, so a timeout or failure leaves no results from an earlier call.
        entries[i].revents = 0;
    }

    int result = pollRestarting(fds, static_cast<nfds_t>(count), timeoutMs);
    if (result <= 0) {
        return result;
    }

    int ready = 0;
    for (int i = 0; i < count; ++i) {
        short got = fds[i].revents;
        uint16_t returned = 0;
        // Hang-ups and errors count as readable, because the next read returns at once and reports
        // the end of stream or the error itself.
        if ((entries[i].events & PLT_POLL_READ) && (got & (POLLIN | POLLPRI | POLLHUP | POLLERR))) {
            returned |= PLT_POLL_READABLE;
        }
        if (entries[i].events & PLT_POLL_WRITE) {
            if (got & POLLOUT) {
                returned |= PLT_POLL_WRITABLE;
            }
            // Tested apart from POLLOUT: a failed connect can set both, and connectTcpSocket needs
            // to see the error bit.
            if (got & (POLLERR | POLLHUP)) {
                returned |= PLT_POLL_ERROR;
            }
        }
        // An invalid descriptor is reported whichever events were requested, so the caller does
        // not spin on it.
        if (got & POLLNVAL) {
            returned |= PLT_POLL_ERROR;
        }
        entries[i].revents = returned;
        if (returned != 0) {
            ++ready;
        }
    }
    return ready;
}

int pollSocketsAbortable(PLT_POLL_ENTRY* entries, int count, int timeoutMs, WaitAbortCheck abort) {
    if (abort == nullptr) {
        return pollSockets(entries, count, timeoutMs);
    }
    // A negative timeout means no deadline. Clamping it to 0 avoids adding a huge unsigned number;
    // the deadline is then not consulted.
    const uint64_t deadline = clockMillis() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
        // Checked before each slice, so a stop already requested returns without polling, and a
        // later one is noticed after at most about one slice.
        if (abort()) {
            errno = EINTR;
            return -1;
        }
        int slice = WAIT_ABORT_SLICE_MS;
        if (timeoutMs >= 0) {
            uint64_t now = clockMillis();
            // The last slice shrinks to the time left. A timeout of 0 gives slice 0, which polls
            // once without waiting and then returns.
            slice = now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, slice));
        }
        int result = pollSockets(entries, count, slice);
        if (result != 0 || (timeoutMs >= 0 && clockMillis() >= deadline)) {
            return result;
        }
    }
}

int recvUdpSocket(int socket, char* buffer, int size, bool useWait) {
    for (;;) {
        int flags = 0;
        if (useWait) {
            pollfd fd = {socket, POLLIN, 0};
            int ready = pollRestarting(&fd, 1, UDP_RECV_WAIT_MS);
            if (ready <= 0) {
                return ready == 0 ? UDP_RECV_TIMED_OUT : -1;
            }
            // Readiness can be stale on Linux (a datagram dropped for a bad checksum): never block here.
            flags = MSG_DONTWAIT;
        }
        // An empty datagram gives 0, which for UDP does not mean the peer closed. A datagram
        // longer than size is cut off and the excess is lost.
        ssize_t received = recv(socket, buffer, static_cast<size_t>(size), flags);
        if (received >= 0) {
            return static_cast<int>(received);
        }
        int err = errno;
        // These are delayed reports about an earlier send. Receiving one clears it, so the loop
        // tries again; with useWait the full wait starts anew.
        if (err == ECONNREFUSED || err == ECONNRESET) {
            continue;
        }
        // Also covers a receive timeout set on the socket, which Linux reports as EAGAIN, and
        // readiness that proved stale.
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ETIMEDOUT) {
            return UDP_RECV_TIMED_OUT;
        }
        return -1;
    }
}

int addressToText(const sockaddr_storage* address, char* buffer, size_t size) {
    char text[INET6_ADDRSTRLEN];
    const char* format;
    if (address->ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof(text));
        format = "%s";
    } else if (address->ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof(text));
        // Brackets keep the colons of an IPv6 address apart from a port that may follow.
        format = "[%s]";
    } else {
        if (size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    int length = snprintf(buffer, size, format, text);
    // snprintf returns the length it needed, without the terminator, so a result equal to size was
    // already cut short. A truncated address is replaced by an empty string.
    if (length < 0 || static_cast<size_t>(length) >= size) {
        if (size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return length;
}

int resolveHostName(const char* host, int family, int testPort, sockaddr_storage* address,
                    socklen_t* length) {
    // Only the low 16 bits form the port; the single-address flag is tested on the full testPort
    // value below.
    const uint16_t port = static_cast<uint16_t>(testPort & 0xFFFF);
    for (;;) {
        ResolverAnswer answer(nullptr, nullptr);
        int err = resolveStreamAddresses(host, family, &answer);
        if (err != 0) {
            coreLog("getaddrinfo(%s) failed: %d\n", host, err);
            return err;
        }
        if (answer == nullptr) {
            coreLog("getaddrinfo(%s) returned success without addresses\n", host);
            return -1;
        }

        const addrinfo* first = answer.get();
        const bool singleAnswer = first->ai_next == nullptr;
        // The lone IPv6 answer may be unreachable while the IPv4 literal works on the local
        // network, so it has to pass the connect test despite being the only candidate.
        const bool retryAsIpv4 = family == AF_UNSPEC && singleAnswer && first->ai_family == AF_INET6 &&
                                 isNonRoutedIpv4Literal(host);

        const addrinfo* chosen = nullptr;
        // Port 0 disables testing. A single answer is normally taken untested, as there is nothing
        // to choose between.
        if (port == 0 || (singleAnswer && !(testPort & RESOLVE_TEST_SINGLE_ADDRESS) && !retryAsIpv4)) {
            chosen = first;
        } else {
            // Candidates are tried in resolver order and the first that accepts wins. Each silent
            // one can cost the full test timeout, so the delays add up.
            for (const addrinfo* candidate = first; candidate != nullptr; candidate = candidate->ai_next) {
                sockaddr_storage candidateAddress = copyAddress(candidate->ai_addr, candidate->ai_addrlen);
                int s = connectTcpSocket(&candidateAddress, candidate->ai_addrlen, port,
                                         RESOLVE_TEST_TIMEOUT_SEC);
                if (s != PLT_INVALID_SOCKET) {
                    closeSocket(s);
                    chosen = candidate;
                    break;
                }
            }
        }

        if (chosen != nullptr) {
            *address = copyAddress(chosen->ai_addr, chosen->ai_addrlen);
            *length = chosen->ai_addrlen;
            return 0;
        }
        if (!retryAsIpv4) {
            coreLog("No working addresses found for host: %s\n", host);
            return -1;
        }
        // The retry happens at most once: retryAsIpv4 requires AF_UNSPEC, which no longer holds on
        // the second pass.
        family = AF_INET;
    }
}

int findLocalAddress(const sockaddr_storage* remote, socklen_t remoteLength, uint16_t port,
                     sockaddr_storage* local, socklen_t* localLength) {
    int s = createSocket(remote->ss_family, SOCK_DGRAM, IPPROTO_UDP, false);
    if (s == PLT_INVALID_SOCKET) {
        return socketLastError();
    }
    sockaddr_storage target = copyAddress(remote, remoteLength);
    setAddressPort(&target, port);
    // Connecting a UDP socket sends no packet; it makes the kernel choose a route and with it the
    // source address that getsockname then returns.
    if (connect(s, reinterpret_cast<sockaddr*>(&target), remoteLength) < 0) {
        // The error is saved before logging and closing can change it.
        int err = socketLastError();
        coreLog("UDP connect() failed: %d\n", err);
        close(s);
        return err;
    }
    *localLength = sizeof(*local);
    if (getsockname(s, reinterpret_cast<sockaddr*>(local), localLength) < 0) {
        int err = socketLastError();
        coreLog("getsockname() failed: %d\n", err);
        close(s);
        return err;
    }
    close(s);
    return 0;
}

bool isNat64Address(const sockaddr_storage* address) {
    if (address->ss_family != AF_INET6) {
        return false;
    }
    // The discovery name has only IPv4 addresses of its own, so an IPv6 answer shows that the
    // network synthesises them and reveals its prefix.
    ResolverAnswer answer(nullptr, nullptr);
    int err = resolveStreamAddresses(kNat64DiscoveryName, AF_INET6, &answer);
    if (err != 0) {
        coreLog("Client is not running in NAT64 environment (%d)\n", err);
        return false;
    }
    if (answer == nullptr) {
        coreLog("getaddrinfo(%s) returned success without addresses\n", kNat64DiscoveryName);
        return false;
    }

    const uint8_t* ours = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
    for (const addrinfo* entry = answer.get(); entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET6) {
            continue;
        }
        const uint8_t* synthesised = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr.s6_addr;
        const Nat64Layout* found = nullptr;
        // The known IPv4 bytes could appear at more than one position. Unless exactly one layout
        // fits, the prefix length is ambiguous and the entry is skipped.
        int matches = 0;
        for (const Nat64Layout& layout : kNat64Layouts) {
            if (embedsWellKnownIpv4(synthesised, layout)) {
                found = &layout;
                ++matches;
            }
        }
        if (matches != 1) {
            continue;
        }
        // The first unambiguous entry decides the result. For /64, bytes 0 to 7 and 13 to 15 must
        // agree; for /96 the first 12 must, and the suffix comparison has length 0.
        return memcmp(ours, synthesised, static_cast<size_t>(found->prefixBytes)) == 0 &&
               memcmp(ours + found->suffixFrom, synthesised + found->suffixFrom,
                      static_cast<size_t>(16 - found->suffixFrom)) == 0;
    }
    return false;
}

bool isPrivateAddress(const sockaddr_storage* address) {
    if (address->ss_family == AF_INET) {
        uint32_t a = ipv4Bits(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
        // Unlike isNonRoutedIpv4Literal, this leaves out the shared carrier-grade NAT block.
        return inIpv4Block(a, 0x0A000000, 8) || inIpv4Block(a, 0xAC100000, 12) ||
               inIpv4Block(a, 0xC0A80000, 16) || inIpv4Block(a, 0xA9FE0000, 16);
    }
    if (address->ss_family == AF_INET6) {
        static constexpr uint8_t kLinkLocal[] = {0xFE, 0x80};
        static constexpr uint8_t kSiteLocal[] = {0xFE, 0xC0};
        static constexpr uint8_t kUniqueLocal[] = {0xFC, 0x00};
        const uint8_t* a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
        // Seven bits leave the lowest bit of the first byte free, so both FC and FD count as
        // unique local.
        return inIpv6Block(a, kLinkLocal, 10) || inIpv6Block(a, kSiteLocal, 10) ||
               inIpv6Block(a, kUniqueLocal, 7);
    }
    return false;
}

void enableLowLatencyNetworking() {
    coreLog("WLANAPI is not supported on this OS\n");
}
