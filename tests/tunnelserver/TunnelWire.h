// The tunnel server's view of the tunnel connection's wire format: 8-byte little-endian headers (payload
// length up to 65536, type, stream id) and the authentication token, written from the frame tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tunnelserver {

constexpr size_t HEADER_BYTES = 8;
constexpr uint32_t MAX_PAYLOAD = 65536;

enum FrameType : uint16_t {
    NONCE = 1,
    AUTH = 2,
    OPEN = 3,
    DATA = 4,
    CLOSE = 5,
    PING = 6,
    PONG = 7,
    UDP_UP = 8,
    UDP_DOWN = 9,
    SESSION_KEY = 10,
    TELEMETRY = 11,
};

struct Frame {
    uint16_t type = 0;
    uint16_t streamId = 0;
    std::vector<uint8_t> payload;
};

// Appends one frame. The length field is written as given, so a test can announce an illegal length;
// payload bytes are appended as they are.
void appendFrame(std::vector<uint8_t>& out, uint16_t type, uint16_t streamId, const uint8_t* payload,
                 size_t length);
void appendHeader(std::vector<uint8_t>& out, uint32_t announcedLength, uint16_t type, uint16_t streamId);
std::vector<uint8_t> frameBytes(uint16_t type, uint16_t streamId, const std::vector<uint8_t>& payload = {});

// Cuts frames off the front of a byte buffer. Returns 1 with a frame, 0 when more bytes are needed, -1
// for a header announcing more than MAX_PAYLOAD.
int takeFrame(std::vector<uint8_t>& buffer, size_t& readPos, Frame* frame);

// The token the client must send: the first 16 bytes of HMAC-SHA256 keyed with the password's bytes
// over "tarnet-auth-v1" and the nonce's 4 bytes little-endian (OpenSSL's EVP_MAC).
std::array<uint8_t, 16> expectedToken(const std::string& password, uint32_t nonce);

// Tunnel datagrams: magic 0x50, type, stream id (LE16), counter (LE32), session id (the key's first four
// bytes), an 8-byte tag and the payload.
constexpr uint8_t DATAGRAM_MAGIC = 0x50;
constexpr size_t DATAGRAM_HEADER_BYTES = 20;
enum DatagramType : uint8_t { PROBE = 1, UDP_DATA = 2, ACK = 4 };
using SessionKey = std::array<uint8_t, 32>;

// The first 8 bytes of HMAC-SHA256 keyed with the 32 key bytes over the type, the stream id (LE16), the
// counter (LE32) and the payload.
std::array<uint8_t, 8> datagramTag(const SessionKey& key, uint8_t type, uint16_t streamId, uint32_t counter,
                                   const uint8_t* payload, size_t length);
// A whole datagram; with signed false the tag is the right one with its first byte flipped.
std::vector<uint8_t> datagramBytes(const SessionKey& key, uint8_t type, uint16_t streamId, uint32_t counter,
                                   const std::vector<uint8_t>& payload, bool sign = true);

struct DatagramHeader {
    uint8_t type = 0;
    uint16_t streamId = 0;
    uint32_t counter = 0;
    uint32_t sessionId = 0;
};
// Reads the header of a datagram that starts with the magic and has at least 20 bytes, and checks its
// session id and tag against key. False when any of that fails.
bool checkDatagram(const SessionKey& key, const uint8_t* datagram, size_t length, DatagramHeader* header);

// Path checks: a 56-byte probe, "PB4TEST?" or "PB6TEST?", 16 random bytes and HMAC-SHA256 of those 24
// bytes keyed with the tunnel password. Its first byte is the datagram magic too, so path checks are told
// apart by their prefix first.
constexpr size_t PATH_CHECK_BYTES = 56;
constexpr size_t PATH_CHECK_HEAD_BYTES = 24;
bool isPathCheck(const uint8_t* datagram, size_t length);
// The answer to a path check: the prefix ending in "!" in place of "?", the probe's random bytes and the
// HMAC of that head. False when the probe is not 56 bytes or its HMAC is not the password's.
bool pathCheckAnswer(const std::string& password, const uint8_t* probe, size_t length,
                     std::array<uint8_t, PATH_CHECK_BYTES>* answer);

} // namespace tunnelserver
