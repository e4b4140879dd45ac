// A wire-level peer for the transport tests: a plain UDP socket with its own builder and parser of the
// ENet wire format, written from the format alone (it never calls the transport's code). It sees every
// byte our host sends, with the traffic-class byte and the address it came from, and sends hand-made
// datagrams, well-formed or not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace enettest {

// Wire command numbers, as the tests spell them.
enum WireNumber : uint8_t {
    W_ACK = 1,
    W_CONNECT = 2,
    W_VERIFY_CONNECT = 3,
    W_DISCONNECT = 4,
    W_PING = 5,
    W_RELIABLE = 6,
    W_UNRELIABLE = 7,
    W_FRAGMENT = 8,
    W_UNSEQUENCED = 9,
    W_BANDWIDTH_LIMIT = 10,
    W_THROTTLE_CONFIGURE = 11,
    W_UNRELIABLE_FRAGMENT = 12,
};
constexpr uint8_t W_FLAG_ACK = 0x80;
constexpr uint8_t W_FLAG_UNSEQUENCED = 0x40;

struct WireCommand {
    std::vector<uint8_t> bytes;   // the command, header included
    std::vector<uint8_t> payload; // data commands: the bytes after the command

    uint8_t first() const { return bytes[0]; }
    uint8_t number() const { return bytes[0] & 0x0F; }
    uint8_t channel() const { return bytes[1]; }
    uint16_t reliable() const { return u16(2); }
    uint16_t u16(size_t offset) const;
    uint32_t u32(size_t offset) const;
};

struct WireDatagram {
    std::vector<uint8_t> bytes;
    uint16_t peerID = 0;
    uint8_t tag = 0;
    bool hasSentTime = false;
    uint16_t sentTime = 0;
    std::vector<WireCommand> commands;
    bool wellFormed = false; // every byte belongs to the header or a complete command
    int trafficClass = -1;   // IP_TOS / IPV6_TCLASS byte as received, -1 when not reported
    std::string source;      // numeric address text
    uint16_t sourcePort = 0;

    const WireCommand* find(uint8_t number) const;
};

WireDatagram parseDatagram(const std::vector<uint8_t>& bytes);

// Builds one datagram: a header, then commands in order.
class WireBuilder {
  public:
    // peerID 0xFFF for "not known yet"; sentTime present when given.
    WireBuilder(uint16_t peerID, uint8_t tag, std::optional<uint16_t> sentTime);

    WireBuilder& connect(uint16_t reliable, uint16_t outgoingPeerID, uint32_t mtu, uint32_t channelCount,
                         uint32_t connectID, uint32_t data);
    WireBuilder& verifyConnect(uint16_t reliable, uint16_t outgoingPeerID, uint8_t incomingTag,
                               uint8_t outgoingTag, uint32_t mtu, uint32_t channelCount,
                               const uint8_t connectID[4]);
    WireBuilder& ack(uint8_t channel, uint16_t reliable, uint16_t sentTime);
    WireBuilder& ping(uint16_t reliable);
    WireBuilder& disconnect(uint8_t first, uint16_t reliable, uint32_t data);
    WireBuilder& reliable(uint8_t channel, uint16_t reliable, const std::vector<uint8_t>& payload);
    WireBuilder& unreliable(uint8_t channel, uint16_t reliable, uint16_t unreliable,
                            const std::vector<uint8_t>& payload);
    WireBuilder& unsequenced(uint8_t channel, uint16_t group, const std::vector<uint8_t>& payload);
    // A fragment command (first byte 0x88 reliable, 0x0C unreliable) with its payload.
    WireBuilder& fragment(uint8_t first, uint8_t channel, uint16_t reliable, uint16_t start, uint32_t count,
                          uint32_t number, uint32_t total, uint32_t offset,
                          const std::vector<uint8_t>& payload);
    WireBuilder& throttleConfigure(uint16_t reliable, uint32_t interval, uint32_t acceleration,
                                   uint32_t deceleration);
    WireBuilder& raw(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& bytes() const { return m_bytes; }

  private:
    void u8(uint8_t v) { m_bytes.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    std::vector<uint8_t> m_bytes;
};

class RawUdpPeer {
  public:
    // A socket of the family bound to the address text at port 0.
    RawUdpPeer(int family, const char* bindText);
    ~RawUdpPeer();
    RawUdpPeer(const RawUdpPeer&) = delete;
    RawUdpPeer& operator=(const RawUdpPeer&) = delete;

    uint16_t port() const { return m_port; }
    // The next datagram within timeoutMs of real time.
    std::optional<WireDatagram> receive(int timeoutMs);
    // Every datagram waiting now.
    std::vector<WireDatagram> drain();
    void sendTo(const char* addressText, uint16_t port, const std::vector<uint8_t>& bytes);

  private:
    int m_socket = -1;
    int m_family;
    uint16_t m_port = 0;
};

} // namespace enettest
