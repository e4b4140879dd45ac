// The tunnel datagram: a 20-byte little-endian header (magic 0x50, type, stream id, counter, session id,
// an 8-byte tag) and up to 1452 payload bytes, the keyed tag that authenticates it, and the replay window
// that refuses repeated and stale counters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

typedef struct evp_mac_ctx_st EVP_MAC_CTX;

constexpr uint8_t TUNNEL_DATAGRAM_MAGIC = 0x50;
constexpr size_t TUNNEL_DATAGRAM_HEADER_SIZE = 20;
constexpr size_t TUNNEL_DATAGRAM_MAX_PAYLOAD = 1452;
constexpr size_t TUNNEL_DATAGRAM_TAG_SIZE = 8;
constexpr size_t TUNNEL_SESSION_KEY_SIZE = 32;

enum TunnelDatagramType : uint8_t {
    TUNNEL_DATAGRAM_PROBE = 1,
    TUNNEL_DATAGRAM_DATA = 2,
    TUNNEL_DATAGRAM_ACK = 4,
};

using TunnelDatagramTag = std::array<uint8_t, TUNNEL_DATAGRAM_TAG_SIZE>;

// HMAC-SHA256 keyed once with a session's key material; each tag works on a copy of the keyed state. The
// tag is the first 8 bytes over the type byte, the stream id (LE16), the counter (LE32) and the payload.
class TunnelDatagramKey {
  public:
    TunnelDatagramKey() = default;
    ~TunnelDatagramKey();
    TunnelDatagramKey(const TunnelDatagramKey&) = delete;
    TunnelDatagramKey& operator=(const TunnelDatagramKey&) = delete;

    // Keys the hash with 32 bytes of key material and keeps bytes 0 to 3 as the session id. False (and
    // invalid) when OpenSSL refuses.
    bool setKey(const uint8_t* material);
    // Forgets the key; valid() is false afterwards.
    void clear();
    bool valid() const { return m_context != nullptr; }
    uint32_t sessionId() const { return m_sessionId; }

    // False when the key is not valid or the hash fails.
    bool tag(uint8_t type, uint16_t streamId, uint32_t counter, const uint8_t* payload, size_t length,
             TunnelDatagramTag* out) const;
    // The datagram's tag over its payload, compared in constant time with the one it carries.
    bool verify(const uint8_t* datagram, size_t length) const;
    // Header, tag and payload into out (replacing its content). False for a payload longer than 1452
    // bytes or an invalid key.
    bool encode(uint8_t type, uint16_t streamId, uint32_t counter, const uint8_t* payload, size_t length,
                std::vector<uint8_t>* out) const;

  private:
    EVP_MAC_CTX* m_context = nullptr;
    uint32_t m_sessionId = 0;
};

struct TunnelDatagramHeader {
    uint8_t type = 0;
    uint16_t streamId = 0;
    uint32_t counter = 0;
    uint32_t sessionId = 0;
};

// Reads the header of a datagram of at least 20 bytes that starts with the magic; false otherwise.
bool parseTunnelDatagram(const uint8_t* datagram, size_t length, TunnelDatagramHeader* header);

// The counters of one stream id seen so far: the highest accepted and a bitmap of the 64 below it
// (bit k = highest - k was accepted).
struct ReplayWindow {
    uint32_t highest = 0;
    uint64_t bitmap = 0;
    bool initialized = false;
};

// True when counter was already accepted and still lies inside the window.
bool replayWindowSeen(const ReplayWindow& window, uint32_t counter);
// Accepts a counter not seen before and not 64 or more below the highest, and records it; counters run
// modulo 2^32.
bool replayWindowAccept(ReplayWindow& window, uint32_t counter);

// What the receive path makes of one datagram from the tunnel UDP socket.
enum class DatagramVerdict {
    Ignored,      // too short, not the magic, or a type the client does not take
    NoKey,        // no valid session key yet
    WrongSession, // another session's id
    BadTag,       // the tag does not match
    Ack,          // an authentic acknowledgement
    Duplicate,    // authentic data whose counter the stream's window already holds
    Refused,      // authentic data too old for the stream's window
    Data,         // authentic data, recorded in the stream's window
};

// Gates, authenticates and replay-checks one datagram; data counters go into the window of their stream
// id, created on first use. The header is filled for every verdict but Ignored.
DatagramVerdict checkReceivedDatagram(const TunnelDatagramKey& key, std::map<uint16_t, ReplayWindow>& windows,
                                      const uint8_t* datagram, size_t length, TunnelDatagramHeader* header);
