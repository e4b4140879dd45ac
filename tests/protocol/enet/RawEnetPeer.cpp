/*
 * Reads and writes ENet datagrams byte by byte and carries them over a plain UDP socket. Received
 * bytes go from RawUdpPeer::receive through parseDatagram, which splits them into WireCommand
 * copies, and come back with the sender's address and traffic class added. In the other direction
 * WireBuilder appends a header and then commands to one byte vector, which sendTo sends as it
 * stands. Multi-byte fields written as numbers are big-endian both ways. The builder does not
 * check that the result makes sense, so malformed datagrams can be made too.
 */
#include "RawEnetPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace enettest {

namespace {

// Command sizes of the wire format, header included; 0 for numbers without a command.
size_t commandSize(uint8_t number) {
    static const size_t sizes[16] = {0, 8, 48, 44, 8, 4, 6, 8, 24, 8, 12, 16, 24, 0, 0, 0};
    // The mask drops the flag bits: 0x86 and 0x06 both give entry 6, a 6-byte command.
    return sizes[number & 0x0F];
}

// Offset of the payload length field of a data command, or 0 for commands without payload.
size_t dataLengthOffset(uint8_t number) {
    // The plain reliable command has its length right after the 4-byte header; the others have one
    // more 16-bit field before it. 0 is free to mean none, because offset 0 holds the command
    // byte.
    switch (number) {
    case W_RELIABLE:
        return 4;
    case W_UNRELIABLE:
    case W_UNSEQUENCED:
    case W_FRAGMENT:
    case W_UNRELIABLE_FRAGMENT:
        return 6;
    default:
        return 0;
    }
}

} // namespace

uint16_t WireCommand::u16(size_t offset) const {
    // Both offset and offset + 1 must lie inside bytes; 0x12 0x34 reads as 0x1234.
    return static_cast<uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

uint32_t WireCommand::u32(size_t offset) const {
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
    return (uint32_t(bytes[offset]) << 24) | (uint32_t(bytes[offset + 1]) << 16) |
           (uint32_t(bytes[offset + 2]) << 8) | bytes[offset + 3];
}

// Compares numbers without flags and returns the first match. The pointer leads into commands, so
// it is good only while this datagram lives and its commands stay unchanged.
const WireCommand* WireDatagram::find(uint8_t number) const {
    for (const auto& c : commands) {
        if (c.number() == number) {
            return &c;
        }
    }
    return nullptr;
}

// Each early return leaves wellFormed false but keeps the commands read so far, so a test can
// still look at the good part of a broken datagram.
WireDatagram parseDatagram(const std::vector<uint8_t>& bytes) {
    WireDatagram d;
    d.bytes = bytes;
    if (bytes.size() < 2) {
        return d;
    }
    // The first 16 bits hold a sent-time flag, two tag bits and a 12-bit peer ID: 0x9007 means
    // sent time present, tag 1, peer 7.
    uint16_t first = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    d.peerID = first & 0x0FFF;
    d.tag = (first >> 12) & 3;
    d.hasSentTime = (first & 0x8000) != 0;
    size_t at = 2;
    if (d.hasSentTime) {
        if (bytes.size() < 4) {
            return d;
        }
        d.sentTime = static_cast<uint16_t>((bytes[2] << 8) | bytes[3]);
        at = 4;
    }
    // The smallest command has 4 bytes. One to three bytes left over end the loop and fail the
    // length comparison after it.
    while (at + 4 <= bytes.size()) {
        size_t size = commandSize(bytes[at]);
        // A size of 0 marks an unknown number, whose end cannot be found, so parsing has to stop
        // there.
        if (size == 0 || at + size > bytes.size()) {
            return d;
        }
        WireCommand c;
        c.bytes.assign(bytes.begin() + at, bytes.begin() + at + size);
        at += size;
        if (size_t lengthAt = dataLengthOffset(c.number())) {
            size_t length = c.u16(lengthAt);
            // A command whose payload is cut short is dropped whole rather than stored with part
            // of its data.
            if (at + length > bytes.size()) {
                return d;
            }
            c.payload.assign(bytes.begin() + at, bytes.begin() + at + length);
            at += length;
        }
        d.commands.push_back(std::move(c));
    }
    // A bare header also counts as well-formed, with no commands.
    d.wellFormed = at == bytes.size();
    return d;
}

WireBuilder::WireBuilder(uint16_t peerID, uint8_t tag, std::optional<uint16_t> sentTime) {
    uint16_t first = peerID & 0x0FFF;
    // The tag is left out for the unknown peer 0xFFF, so its ID field keeps the tag bits at zero.
    // Peer 7 with tag 1 and a sent time gives 0x9007.
    if (peerID < 0x0FFF) {
        first |= static_cast<uint16_t>((tag & 3) << 12);
    }
    if (sentTime) {
        first |= 0x8000;
    }
    u16(first);
    if (sentTime) {
        u16(*sentTime);
    }
}

void WireBuilder::u16(uint16_t v) {
    u8(static_cast<uint8_t>(v >> 8));
    u8(static_cast<uint8_t>(v));
}

void WireBuilder::u32(uint32_t v) {
    u16(static_cast<uint16_t>(v >> 16));
    u16(static_cast<uint16_t>(v));
}

WireBuilder& WireBuilder::connect(uint16_t reliable, uint16_t outgoingPeerID, uint32_t mtu,
                                  uint32_t channelCount, uint32_t connectID, uint32_t data) {
    // 0x82 is W_CONNECT with W_FLAG_ACK, and 0xFF stands in the channel byte. The fields add up to
    // the 48 bytes that commandSize expects, with the MTU at offset 8 and connectID at offset 40;
    // acceptFromRaw reads them from there.
    u8(0x82);
    u8(0xFF);
    u16(reliable);
    u16(outgoingPeerID);
    // These two bytes sit where verifyConnect puts its incoming and outgoing tags.
    u8(0xFF);
    u8(0xFF);
    u32(mtu);
    u32(65536);
    u32(channelCount);
    u32(0);
    u32(0);
    u32(5000);
    u32(2);
    u32(2);
    u32(connectID);
    u32(data);
    return *this;
}

WireBuilder& WireBuilder::verifyConnect(uint16_t reliable, uint16_t outgoingPeerID, uint8_t incomingTag,
                                        uint8_t outgoingTag, uint32_t mtu, uint32_t channelCount,
                                        const uint8_t connectID[4]) {
    u8(0x83);
    u8(0xFF);
    u16(reliable);
    u16(outgoingPeerID);
    u8(incomingTag);
    u8(outgoingTag);
    u32(mtu);
    u32(65536);
    u32(channelCount);
    u32(0);
    u32(0);
    u32(5000);
    u32(2);
    u32(2);
    // The connect ID is copied as four raw bytes, so an answer can repeat exactly what came in,
    // whatever byte order the other side used. They bring the command to 44 bytes.
    m_bytes.insert(m_bytes.end(), connectID, connectID + 4);
    return *this;
}

WireBuilder& WireBuilder::ack(uint8_t channel, uint16_t reliable, uint16_t sentTime) {
    // No W_FLAG_ACK here, so an acknowledgement does not ask for one itself. The number goes in
    // twice: in the common header and as the number being acknowledged.
    u8(0x01);
    u8(channel);
    u16(reliable);
    u16(reliable);
    u16(sentTime);
    return *this;
}

WireBuilder& WireBuilder::ping(uint16_t reliable) {
    u8(0x85);
    u8(0xFF);
    u16(reliable);
    return *this;
}

WireBuilder& WireBuilder::disconnect(uint8_t first, uint16_t reliable, uint32_t data) {
    // The caller gives the whole first byte and so picks the flags: 0x84 asks for an
    // acknowledgement, 0x44 is marked unsequenced.
    u8(first);
    u8(0xFF);
    u16(reliable);
    u32(data);
    return *this;
}

WireBuilder& WireBuilder::reliable(uint8_t channel, uint16_t reliable, const std::vector<uint8_t>& payload) {
    u8(0x86);
    u8(channel);
    u16(reliable);
    // The length field has 16 bits, so it matches the payload only up to 65535 bytes; the other
    // data commands share this limit.
    u16(static_cast<uint16_t>(payload.size()));
    return raw(payload);
}

WireBuilder& WireBuilder::unreliable(uint8_t channel, uint16_t reliable, uint16_t unreliable,
                                     const std::vector<uint8_t>& payload) {
    u8(0x07);
    u8(channel);
    u16(reliable);
    u16(unreliable);
    u16(static_cast<uint16_t>(payload.size()));
    return raw(payload);
}

WireBuilder& WireBuilder::unsequenced(uint8_t channel, uint16_t group, const std::vector<uint8_t>& payload) {
    // 0x49 is W_UNSEQUENCED with W_FLAG_UNSEQUENCED; the reliable number in the header is 0 and
    // the group follows it.
    u8(0x49);
    u8(channel);
    u16(0);
    u16(group);
    u16(static_cast<uint16_t>(payload.size()));
    return raw(payload);
}

WireBuilder& WireBuilder::fragment(uint8_t first, uint8_t channel, uint16_t reliable, uint16_t start,
                                   uint32_t count, uint32_t number, uint32_t total, uint32_t offset,
                                   const std::vector<uint8_t>& payload) {
    u8(first);
    u8(channel);
    u16(reliable);
    u16(start);
    // The length of this fragment's own payload; the size of the whole message travels in total.
    u16(static_cast<uint16_t>(payload.size()));
    u32(count);
    u32(number);
    u32(total);
    u32(offset);
    return raw(payload);
}

WireBuilder& WireBuilder::throttleConfigure(uint16_t reliable, uint32_t interval, uint32_t acceleration,
                                            uint32_t deceleration) {
    u8(0x8B);
    u8(0xFF);
    u16(reliable);
    u32(interval);
    u32(acceleration);
    u32(deceleration);
    return *this;
}

WireBuilder& WireBuilder::raw(const std::vector<uint8_t>& bytes) {
    // Appends without any framing, which serves for payloads as well as for deliberately odd
    // bytes.
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

RawUdpPeer::RawUdpPeer(int family, const char* bindText) : m_family(family) {
    // Non-blocking, because poll can report a datagram that the kernel then discards; recvmsg then
    // fails at once instead of hanging.
    m_socket = socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0) {
        throw std::runtime_error("socket");
    }
    int one = 1;
    // Zeroed, so the port is 0 and bind lets the kernel choose a free one.
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET) {
        // Without this option the kernel does not pass on the TOS byte, and trafficClass would
        // stay -1.
        setsockopt(m_socket, IPPROTO_IP, IP_RECVTOS, &one, sizeof(one));
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        inet_pton(AF_INET, bindText, &in4->sin_addr);
        length = sizeof(sockaddr_in);
    } else {
        setsockopt(m_socket, IPPROTO_IPV6, IPV6_RECVTCLASS, &one, sizeof(one));
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, bindText, &in6->sin6_addr);
        length = sizeof(sockaddr_in6);
    }
    // Asks for 4 MiB, which the kernel may cap. Datagrams wait here until receive or drain fetches
    // them, and UDP drops what does not fit.
    int buffer = 4 << 20;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        close(m_socket);
        throw std::runtime_error("bind");
    }
    m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                     : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

RawUdpPeer::~RawUdpPeer() {
    close(m_socket);
}

std::optional<WireDatagram> RawUdpPeer::receive(int timeoutMs) {
    pollfd entry{m_socket, POLLIN, 0};
    // Covers time-out and error alike. A timeout of 0 only looks, while a negative one waits
    // without limit.
    if (poll(&entry, 1, timeoutMs) <= 0) {
        return std::nullopt;
    }
    // Larger than any UDP payload over plain IP, so no datagram is cut off.
    std::vector<uint8_t> buffer(65536);
    // The CMSG macros read cmsghdr structures in place, which needs their alignment.
    alignas(cmsghdr) char control[256];
    sockaddr_storage source{};
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof(source);
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t received = recvmsg(m_socket, &message, 0);
    if (received < 0) {
        return std::nullopt;
    }
    buffer.resize(static_cast<size_t>(received));
    WireDatagram d = parseDatagram(buffer);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) ||
            (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_TCLASS)) {
            // Linux delivers the IPv4 TOS as one byte and the IPv6 traffic class as an int, so the
            // length decides how to read it.
            if (c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                int value;
                memcpy(&value, CMSG_DATA(c), sizeof(value));
                d.trafficClass = value;
            } else {
                d.trafficClass = *CMSG_DATA(c);
            }
        }
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (source.ss_family == AF_INET) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&source);
        inet_ntop(AF_INET, &in4->sin_addr, text, sizeof(text));
        d.sourcePort = ntohs(in4->sin_port);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&source);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
        d.sourcePort = ntohs(in6->sin6_port);
    }
    d.source = text;
    return d;
}

std::vector<WireDatagram> RawUdpPeer::drain() {
    std::vector<WireDatagram> all;
    // Stops at the first empty result, so a receive error ends the list just as an empty queue
    // does.
    while (auto d = receive(0)) {
        all.push_back(std::move(*d));
    }
    return all;
}

// The address must be numeric text of the socket's own family, since inet_pton looks up no names.
void RawUdpPeer::sendTo(const char* addressText, uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_storage address{};
    socklen_t length;
    if (m_family == AF_INET) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        inet_pton(AF_INET, addressText, &in4->sin_addr);
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        inet_pton(AF_INET6, addressText, &in6->sin6_addr);
        length = sizeof(sockaddr_in6);
    }
    // A UDP send takes the whole datagram or fails with -1, so one comparison covers both.
    if (sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), length) !=
        static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("sendto");
    }
}

} // namespace enettest
