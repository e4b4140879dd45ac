// The tunnel connection's frames: an 8-byte little-endian header (payload length, type, stream id) and
// the payload, and the receive buffer that cuts a byte stream into frames with its length limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t TUNNEL_FRAME_HEADER_SIZE = 8;
// Largest legal payload, in both directions.
constexpr uint32_t TUNNEL_MAX_FRAME_PAYLOAD = 65536;
// Most bytes the receive buffer may hold: one largest frame and two reads of 8192 bytes.
constexpr size_t TUNNEL_RECEIVE_BUFFER_LIMIT = 81928;

enum TunnelFrameType : uint16_t {
    TUNNEL_FRAME_NONCE = 1,
    TUNNEL_FRAME_AUTH = 2,
    TUNNEL_FRAME_OPEN = 3,
    TUNNEL_FRAME_DATA = 4,
    TUNNEL_FRAME_CLOSE = 5,
    TUNNEL_FRAME_PING = 6,
    TUNNEL_FRAME_PONG = 7,
    TUNNEL_FRAME_UDP_UP = 8,
    TUNNEL_FRAME_UDP_DOWN = 9,
    TUNNEL_FRAME_SESSION_KEY = 10,
    TUNNEL_FRAME_TELEMETRY = 11,
};

struct TunnelFrame {
    uint16_t type = 0;
    uint16_t streamId = 0;
    std::vector<uint8_t> payload;
};

// Writes header and payload into out (replacing its content). False, out untouched, for a payload
// longer than TUNNEL_MAX_FRAME_PAYLOAD.
bool encodeTunnelFrame(uint16_t type, uint16_t streamId, const uint8_t* payload, size_t length,
                       std::vector<uint8_t>* out);

// Bytes received from the server, cut into frames. Once a header announces more than
// TUNNEL_MAX_FRAME_PAYLOAD, or the buffer would pass TUNNEL_RECEIVE_BUFFER_LIMIT, the buffer is emptied
// and the bad-frame flag stays set until reset(): the stream can no longer be trusted.
class TunnelReceiveBuffer {
  public:
    enum class Take { Frame, Incomplete, Illegal };

    // Adds received bytes. False (flag set, buffer emptied) when the flag was already set, when the
    // pending header or the new one is illegal, or when the limit would be passed.
    bool append(const uint8_t* data, size_t length);
    // Takes the next complete frame. Illegal (flag set, buffer emptied) when its header is illegal.
    Take take(TunnelFrame* frame);
    // True when a complete header is pending and announces an illegal length; sets the flag and empties
    // the buffer then.
    bool rejectIllegalHeader();

    bool bad() const { return m_bad; }
    size_t buffered() const { return m_bytes.size() - m_readPos; }
    // Empties the buffer and clears the flag.
    void reset();

  private:
    void fail();

    std::vector<uint8_t> m_bytes;
    size_t m_readPos = 0;
    bool m_bad = false;
};
