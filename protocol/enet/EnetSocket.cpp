/*
 * Wraps the Linux socket calls that create, configure, wait on, send from and receive on the
 * transport's sockets. A send gathers the caller's buffers into one message and attaches control
 * data: the local address to leave from and a traffic-class byte. A receive reads the arrival
 * address back from the same kind of control data, so a caller can pass it to a later send and
 * answer from the address the peer used. The marking state is process-wide, not per socket:
 * SOCKOPT_QOS sets it, sends read it and may claim the control flow, and destroying the claiming
 * socket gives up its number.
 */
#include "EnetSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Marking state of the process. Marking is best effort: a failure to mark never fails a send.
std::atomic<bool> g_qosOn{false};
// Becomes true in the one send that claims the control flow. Destroying that socket does not reset
// it, so the flow stays unclaimed by others until SOCKOPT_QOS is set again or the state is
// cleared.
std::atomic<bool> g_flowAdded{false};
std::atomic<int> g_flowSocket{ENET_SOCKET_INVALID};
std::atomic<bool> g_ecnMarking{false};

void clearMarkingState() {
    g_qosOn.store(false);
    g_flowAdded.store(false);
    g_flowSocket.store(ENET_SOCKET_INVALID);
    g_ecnMarking.store(false);
}

int setIntOption(int socket, int level, int name, int value) {
    return setsockopt(socket, level, name, &value, sizeof(value)) == 0 ? 0 : -1;
}

// Splits milliseconds into the seconds and microseconds of a timeval: 1500 becomes 1 s and 500000
// µs. A value of 0 means no time-out at all to the kernel, so the call then blocks without limit.
int setTimeoutOption(int socket, int name, int milliseconds) {
    timeval tv;
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return setsockopt(socket, SOL_SOCKET, name, &tv, sizeof(tv)) == 0 ? 0 : -1;
}

// An IPv4-mapped destination (::ffff:a.b.c.d) on an IPv6 socket leaves as an IPv4 packet, so it
// has to count as IPv4 when the kind of traffic-class message is chosen.
bool isIpv4Destination(const ENET_ADDRESS* address) {
    if (address->address.ss_family == AF_INET) {
        return true;
    }
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->address);
    return address->address.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr);
}

// The traffic-class byte for a datagram of this socket, or 0 for none.
int trafficClassFor(ENET_SOCKET socket) {
    int tos = 0;
    if (g_qosOn.load(std::memory_order_relaxed)) {
        bool expected = false;
        // The exchange lets exactly one of several concurrent senders claim the flow. A sender
        // that loses it may read g_flowSocket before the winner has stored its socket; its
        // datagram then merely goes without the DSCP mark.
        if (g_flowAdded.compare_exchange_strong(expected, true)) {
            g_flowSocket.store(socket);
        }
        if (g_flowSocket.load(std::memory_order_relaxed) == socket) {
            // DSCP fills the upper six bits of the byte and ECN the lower two: 56 << 2 is 224, and
            // with ECT(1) added the byte is 225.
            tos |= ENET_QOS_DSCP_CONTROL << 2;
        }
    }
    if (g_ecnMarking.load(std::memory_order_relaxed)) {
        tos |= ENET_QOS_ECN_ECT1;
    }
    return tos;
}

// Room for one packet-information message and one traffic-class message.
union SendControl {
    // Never used as a header itself; it gives the byte array the alignment that cmsghdr access
    // needs. The array is sized for the IPv6 packet information, the larger of the two kinds.
    cmsghdr align;
    char space[CMSG_SPACE(sizeof(in6_pktinfo)) + CMSG_SPACE(sizeof(int))];
};

// Fills control with up to two messages and returns the bytes used; 0 means the datagram needs no
// control data. A null localAddress, or one whose family is neither IPv4 nor IPv6, adds no source
// address and leaves that choice to the system.
size_t buildSendControl(SendControl* control, const ENET_ADDRESS* address, const ENET_ADDRESS* localAddress,
                        int tos) {
    memset(control, 0, sizeof(*control));
    size_t used = 0;
    char* cursor = control->space;
    int localFamily = localAddress != nullptr ? localAddress->address.ss_family : 0;
    if (localFamily == AF_INET) {
        auto* message = reinterpret_cast<cmsghdr*>(cursor);
        message->cmsg_level = IPPROTO_IP;
        message->cmsg_type = IP_PKTINFO;
        message->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // On sending, ipi_spec_dst is the field that selects the source address. The interface
        // index stays 0, so routing still picks the interface.
        info.ipi_spec_dst = reinterpret_cast<const sockaddr_in*>(&localAddress->address)->sin_addr;
        memcpy(CMSG_DATA(message), &info, sizeof(info));
        used += CMSG_SPACE(sizeof(in_pktinfo));
    } else if (localFamily == AF_INET6) {
        auto* message = reinterpret_cast<cmsghdr*>(cursor);
        message->cmsg_level = IPPROTO_IPV6;
        message->cmsg_type = IPV6_PKTINFO;
        message->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
        in6_pktinfo info{};
        info.ipi6_addr = reinterpret_cast<const sockaddr_in6*>(&localAddress->address)->sin6_addr;
        memcpy(CMSG_DATA(message), &info, sizeof(info));
        used += CMSG_SPACE(sizeof(in6_pktinfo));
    }
    if (tos != 0) {
        // CMSG_SPACE includes the padding after the first message, so this header starts aligned;
        // cmsg_len uses CMSG_LEN, which leaves trailing padding out.
        auto* message = reinterpret_cast<cmsghdr*>(cursor + used);
        // The level follows the destination and not the socket's family, because one dual-stack
        // socket sends both IPv4 and IPv6 packets.
        bool ipv4 = isIpv4Destination(address);
        message->cmsg_level = ipv4 ? IPPROTO_IP : IPPROTO_IPV6;
        message->cmsg_type = ipv4 ? IP_TOS : IPV6_TCLASS;
        message->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(message), &tos, sizeof(tos));
        used += CMSG_SPACE(sizeof(int));
    }
    return used;
}

// Sorts out the errors that may pass by themselves, such as a full send buffer or a missing route.
// enetSocketSend reports these as a lost datagram, which retransmission can make good, instead of
// as a socket failure.
bool isTransientSendError(int err) {
    switch (err) {
    // On Linux EWOULDBLOCK has the same value as EAGAIN, and two equal case labels would not
    // compile, hence the preprocessor check.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EADDRNOTAVAIL:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return true;
    default:
        return false;
    }
}

// Takes the destination address of the first packet-information message into localAddress.
void readLocalAddress(msghdr* message, ENET_ADDRESS* localAddress) {
    for (cmsghdr* c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
        if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO &&
            c->cmsg_len >= CMSG_LEN(sizeof(in6_pktinfo))) {
            // Copied out with memcpy because CMSG_DATA is not guaranteed to be aligned for the
            // structure.
            in6_pktinfo info;
            memcpy(&info, CMSG_DATA(c), sizeof(info));
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&localAddress->address);
            in6->sin6_family = AF_INET6;
            // Family, address and length are all that is written; the port in localAddress keeps
            // its earlier value.
            in6->sin6_addr = info.ipi6_addr;
            localAddress->length = sizeof(sockaddr_in6);
            return;
        }
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
            c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info;
            memcpy(&info, CMSG_DATA(c), sizeof(info));
            auto* in4 = reinterpret_cast<sockaddr_in*>(&localAddress->address);
            in4->sin_family = AF_INET;
            in4->sin_addr = info.ipi_addr;
            localAddress->length = sizeof(sockaddr_in);
            return;
        }
    }
}

} // namespace

int enetInitialize() {
    clearMarkingState();
    return 0;
}

void enetDeinitialize() {
    clearMarkingState();
}

ENET_SOCKET enetSocketCreate(int family, int type) {
    // Setting close-on-exec in the socket call itself leaves no gap in which another thread could
    // fork and exec with the descriptor still inheritable.
    int socketType = (type == SOCKET_TYPE_DATAGRAM ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC;
    int fd = socket(family, socketType, 0);
    if (fd < 0) {
        return ENET_SOCKET_INVALID;
    }
    bool ok = true;
    if (family == AF_INET6) {
        // Set explicitly because the default for IPV6_V6ONLY is a system setting, and done here
        // because it can no longer be changed once the socket is bound.
        ok = setIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0) == 0;
    }
    // Requested on IPv6 sockets as well, for the IPv4 datagrams they carry.
    ok = ok && setIntOption(fd, IPPROTO_IP, IP_PKTINFO, 1) == 0;
    if (ok && family == AF_INET6) {
        ok = setIntOption(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1) == 0;
    }
    if (!ok) {
        // close may overwrite errno, and the caller needs the error of the option that failed.
        int saved = errno;
        close(fd);
        errno = saved;
        return ENET_SOCKET_INVALID;
    }
    return fd;
}

int enetSocketBind(ENET_SOCKET socket, const ENET_ADDRESS* address) {
    return bind(socket, reinterpret_cast<const sockaddr*>(&address->address), address->length) == 0 ? 0 : -1;
}

int enetSocketGetAddress(ENET_SOCKET socket, ENET_ADDRESS* address) {
    // Goes in as the room available and comes back as the size of the name, which differs between
    // IPv4 and IPv6.
    socklen_t length = sizeof(address->address);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address->address), &length) != 0) {
        return -1;
    }
    address->length = length;
    return 0;
}

int enetSocketSetOption(ENET_SOCKET socket, ENET_SOCKET_OPTION option, int value) {
    switch (option) {
    case SOCKOPT_NONBLOCK: {
        int flags = fcntl(socket, F_GETFL);
        if (flags < 0) {
            return -1;
        }
        // Changes O_NONBLOCK alone and writes the socket's other status flags back as they were
        // read.
        flags = value != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        return fcntl(socket, F_SETFL, flags) == 0 ? 0 : -1;
    }
    case SOCKOPT_RCVBUF:
        return setIntOption(socket, SOL_SOCKET, SO_RCVBUF, value);
    case SOCKOPT_SNDBUF:
        return setIntOption(socket, SOL_SOCKET, SO_SNDBUF, value);
    case SOCKOPT_REUSEADDR:
        return setIntOption(socket, SOL_SOCKET, SO_REUSEADDR, value);
    case SOCKOPT_RCVTIMEO:
        return setTimeoutOption(socket, SO_RCVTIMEO, value);
    case SOCKOPT_SNDTIMEO:
        return setTimeoutOption(socket, SO_SNDTIMEO, value);
    case SOCKOPT_NODELAY:
        return setIntOption(socket, IPPROTO_TCP, TCP_NODELAY, value);
    case SOCKOPT_TTL:
        return setIntOption(socket, IPPROTO_IP, IP_TTL, value);
    case SOCKOPT_QOS:
        // Marks ride on each datagram (IP_TOS / IPV6_TCLASS control messages), so switching off needs
        // nothing from the socket: the next datagram simply carries none.
        g_ecnMarking.store(value != 0);
        g_qosOn.store(value != 0);
        // Releases the flow whichever socket held it, so switching on again while already on lets
        // the next sender claim it anew.
        g_flowAdded.store(false);
        g_flowSocket.store(ENET_SOCKET_INVALID);
        return 0;
    }
    errno = EINVAL;
    return -1;
}

int enetSocketWait(ENET_SOCKET socket, uint32_t* condition, uint32_t timeout) {
    pollfd entry{};
    entry.fd = socket;
    if (*condition & WAIT_SEND) {
        entry.events |= POLLOUT;
    }
    if (*condition & WAIT_RECEIVE) {
        entry.events |= POLLIN;
    }
    // poll takes an int and treats a negative value as an endless wait, so larger time-outs are
    // cut to INT_MAX ms, about 24 days.
    int result = poll(&entry, 1, timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout));
    if (result < 0) {
        if (errno == EINTR) {
            *condition = WAIT_INTERRUPT;
            return 0;
        }
        return -1;
    }
    *condition = WAIT_NONE;
    // Errors and hang-ups count as ready for whatever was asked, so that the caller makes its send
    // or receive and gets the actual error there. When the time runs out revents is 0 and
    // WAIT_NONE stands.
    if ((entry.events & POLLOUT) && (entry.revents & (POLLOUT | POLLERR | POLLHUP))) {
        *condition |= WAIT_SEND;
    }
    if ((entry.events & POLLIN) && (entry.revents & (POLLIN | POLLERR | POLLHUP))) {
        *condition |= WAIT_RECEIVE;
    }
    return 0;
}

int enetSocketSend(ENET_SOCKET socket, const ENET_ADDRESS* address, const ENET_ADDRESS* localAddress,
                   const ENET_BUFFER* buffers, size_t count) {
    SendControl control;
    msghdr message{};
    message.msg_name = const_cast<sockaddr_storage*>(&address->address);
    message.msg_namelen = address->length;
    message.msg_iov = const_cast<ENET_BUFFER*>(buffers);
    message.msg_iovlen = count;
    // The class is worked out for each datagram, and this call may itself claim the control flow
    // for the socket.
    size_t controlLength = buildSendControl(&control, address, localAddress, trafficClassFor(socket));
    if (controlLength > 0) {
        message.msg_control = control.space;
        message.msg_controllen = controlLength;
    }
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a write to a closed stream into an EPIPE error; otherwise SIGPIPE
        // would by default end the process.
        sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        // A source address the system no longer has comes back as EINVAL for IPv6 packet information
        // (EADDRNOTAVAIL elsewhere): the datagram is lost like any other, until the peer is heard again.
        int localFamily = localAddress != nullptr ? localAddress->address.ss_family : 0;
        if (errno == EINVAL && localFamily == AF_INET6) {
            errno = EADDRNOTAVAIL;
        }
        return isTransientSendError(errno) ? 0 : -1;
    }
    return static_cast<int>(sent);
}

int enetSocketReceive(ENET_SOCKET socket, ENET_ADDRESS* address, ENET_ADDRESS* localAddress,
                      ENET_BUFFER* buffers, size_t count) {
    alignas(cmsghdr) char control[1024];
    sockaddr_storage source;
    msghdr message;
    ssize_t received;
    // A refused datagram of ours (an ICMP report) surfaces as ECONNREFUSED; it is no reason to stop reading.
    do {
        // Rebuilt for each attempt, since recvmsg uses the structure for output too and may change
        // its lengths and flags.
        message = msghdr{};
        message.msg_name = address != nullptr ? &source : nullptr;
        message.msg_namelen = address != nullptr ? sizeof(source) : 0;
        message.msg_iov = buffers;
        message.msg_iovlen = count;
        message.msg_control = localAddress != nullptr ? control : nullptr;
        message.msg_controllen = localAddress != nullptr ? sizeof(control) : 0;
        received = recvmsg(socket, &message, 0);
    } while (received < 0 && (errno == EINTR || errno == ECONNREFUSED));
    if (received < 0) {
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
    // The kernel has already discarded the part that did not fit. This return comes before either
    // address is written, so both keep their old contents.
    if (message.msg_flags & MSG_TRUNC) {
        return -2;
    }
    if (localAddress != nullptr) {
        readLocalAddress(&message, localAddress);
    }
    if (address != nullptr) {
        enetAddressSetAddress(address, reinterpret_cast<sockaddr*>(&source), message.msg_namelen);
    }
    return static_cast<int>(received);
}

void enetSocketDestroy(ENET_SOCKET socket) {
    if (socket == ENET_SOCKET_INVALID) {
        return;
    }
    int expected = socket;
    // Descriptor numbers are reused: without this, a new socket that got the same number would
    // inherit the control mark. It must come before close, after which another thread could
    // already own the number.
    g_flowSocket.compare_exchange_strong(expected, ENET_SOCKET_INVALID);
    close(socket);
}
