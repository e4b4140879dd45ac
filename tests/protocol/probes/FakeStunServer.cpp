/*
 * Plays the server side of a STUN exchange from a background thread that starts in the constructor
 * and ends in the destructor. The thread polls the socket, stores each datagram under the lock,
 * and lets the reply builder choose the bytes to send back. Small helpers write the header and
 * attributes in network byte order, and the faulty replies are made by bending one detail of a
 * well-formed one. The stored requests are handed out as a copy under the same lock, so a test may
 * ask for them while the thread runs.
 */
#include "FakeStunServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

namespace twtest {

namespace {

// The fixed STUN magic cookie, which is also the key that hides the port and address in xorMapped.
constexpr uint32_t kCookie = 0x2112A442;

// High byte first: 0x8022 becomes 80 22.
void putU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    putU16(out, static_cast<uint16_t>(value >> 16));
    putU16(out, static_cast<uint16_t>(value));
}

// A STUN message: header with the attributes' length, then the attributes.
std::vector<uint8_t> message(uint16_t type, uint32_t cookie, const uint8_t* transactionId,
                             const std::vector<uint8_t>& attributes) {
    // The length field leaves out the 20-byte header, so a message without attributes carries 0.
    // The transaction id must point to 12 readable bytes.
    std::vector<uint8_t> out;
    putU16(out, type);
    putU16(out, static_cast<uint16_t>(attributes.size()));
    putU32(out, cookie);
    out.insert(out.end(), transactionId, transactionId + 12);
    out.insert(out.end(), attributes.begin(), attributes.end());
    return out;
}

// The length field holds the unpadded size. Padding looks at the size of the whole vector, which
// works because each earlier attribute already ended on a multiple of 4: a 5-byte value makes 9
// bytes, padded to 12.
void putAttribute(std::vector<uint8_t>& out, uint16_t type, const std::vector<uint8_t>& value) {
    putU16(out, type);
    putU16(out, static_cast<uint16_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

std::vector<uint8_t> xorMapped(uint8_t family, size_t addressBytes) {
    std::vector<uint8_t> value{0, family, 0x12 ^ 0x21, 0x34 ^ 0x12};
    uint32_t address = ntohl(FakeStunServer::mappedAddress()) ^ kCookie;
    for (size_t i = 0; i < addressBytes; ++i) {
        value.push_back(i < 4 ? static_cast<uint8_t>(address >> (24 - 8 * i)) : 0);
    }
    return value;
}

} // namespace

// The port is read from the bound socket, so the socket member has to stay declared before the
// port. The thread starts last, when everything it uses exists.
FakeStunServer::FakeStunServer(StunReply reply, int ignoreFirstRequests)
    : m_reply(reply), m_ignore(ignoreFirstRequests), m_socket(bindUdp("127.0.0.1")),
      m_port(localPort(m_socket.get())) {
    m_thread = std::thread([this] { serve(); });
}

FakeStunServer::~FakeStunServer() {
    // The thread looks at the flag after each poll, at most about 20 ms apart when idle, and must
    // be gone before the socket closes.
    m_stop = true;
    m_thread.join();
}

uint32_t FakeStunServer::mappedAddress() {
    in_addr address{};
    inet_pton(AF_INET, "203.0.113.7", &address);
    return address.s_addr;
}

std::vector<std::vector<uint8_t>> FakeStunServer::requests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::vector<uint8_t> FakeStunServer::answer(const std::vector<uint8_t>& request) const {
    // The id follows type, length and cookie, at bytes 8 to 19. The caller must have checked for
    // at least 20 bytes.
    const uint8_t* id = request.data() + 8;
    std::vector<uint8_t> attributes;
    switch (m_reply) {
    case StunReply::Mapped:
        putAttribute(attributes, 0x0020, xorMapped(1, 4));
        return message(0x0101, kCookie, id, attributes);
    case StunReply::MappedAfterOddAttribute:
        // A client that steps over this by its stated length of 5, without the padding, misses the
        // address attribute behind it.
        putAttribute(attributes, 0x8022, {'a', 'b', 'c', 'd', 'e'});
        putAttribute(attributes, 0x0020, xorMapped(1, 4));
        return message(0x0101, kCookie, id, attributes);
    case StunReply::Truncated: {
        std::vector<uint8_t> out = message(0x0101, kCookie, id, {});
        // One byte short of a full header.
        out.resize(19);
        return out;
    }
    case StunReply::BadCookie:
        putAttribute(attributes, 0x0020, xorMapped(1, 4));
        return message(0x0101, 0x2112A443, id, attributes);
    case StunReply::ForeignTransaction: {
        uint8_t other[12];
        memcpy(other, id, sizeof(other));
        other[11] ^= 0x01;
        putAttribute(attributes, 0x0020, xorMapped(1, 4));
        return message(0x0101, kCookie, other, attributes);
    }
    case StunReply::WrongType:
        return message(0x0111, kCookie, id, {});
    case StunReply::AttributeOverrun: {
        putAttribute(attributes, 0x0020, xorMapped(1, 4));
        // This is the low byte of the attribute's length; the length in the message header still
        // says 12.
        attributes[3] = 9; // 9 bytes of value, 8 present
        return message(0x0101, kCookie, id, attributes);
    }
    case StunReply::BadAddressLength:
        putAttribute(attributes, 0x0020, xorMapped(1, 8));
        return message(0x0101, kCookie, id, attributes);
    case StunReply::BadFamily:
        putAttribute(attributes, 0x0020, xorMapped(2, 4));
        return message(0x0101, kCookie, id, attributes);
    case StunReply::NoMappedAddress:
        putAttribute(attributes, 0x8022, {'f', 'a', 'k', 'e'});
        return message(0x0101, kCookie, id, attributes);
    case StunReply::Silence:
        break;
    }
    // An empty reply tells the serving loop to send nothing.
    return {};
}

void FakeStunServer::serve() {
    while (!m_stop) {
        pollfd fd{m_socket.get(), POLLIN, 0};
        if (poll(&fd, 1, 20) <= 0) {
            continue;
        }
        uint8_t buffer[1500];
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        // A datagram can vanish between poll and this call; without MSG_DONTWAIT the thread could
        // then block and the destructor with it.
        const ssize_t received = recvfrom(m_socket.get(), buffer, sizeof(buffer), MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            continue;
        }
        std::vector<uint8_t> request(buffer, buffer + received);
        size_t seen;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_requests.push_back(request);
            seen = m_requests.size();
        }
        // The count includes the current request, so ignoring 2 means the third is the first to be
        // answered. Datagrams too short for a header are recorded and counted too, but get no
        // answer.
        if (request.size() < 20 || seen <= size_t(m_ignore)) {
            continue;
        }
        const std::vector<uint8_t> reply = answer(request);
        if (!reply.empty()) {
            sendto(m_socket.get(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   fromLength);
        }
    }
}

} // namespace twtest
