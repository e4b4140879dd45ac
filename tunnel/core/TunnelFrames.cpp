#include "TunnelFrames.h"

#include <cstring>

namespace {

uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t readLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

bool encodeTunnelFrame(uint16_t type, uint16_t streamId, const uint8_t* payload, size_t length,
                       std::vector<uint8_t>* out) {
    if (length > TUNNEL_MAX_FRAME_PAYLOAD) {
        return false;
    }
    out->resize(TUNNEL_FRAME_HEADER_SIZE + length);
    uint8_t* p = out->data();
    uint32_t size = static_cast<uint32_t>(length);
    p[0] = static_cast<uint8_t>(size);
    p[1] = static_cast<uint8_t>(size >> 8);
    p[2] = static_cast<uint8_t>(size >> 16);
    p[3] = static_cast<uint8_t>(size >> 24);
    p[4] = static_cast<uint8_t>(type);
    p[5] = static_cast<uint8_t>(type >> 8);
    p[6] = static_cast<uint8_t>(streamId);
    p[7] = static_cast<uint8_t>(streamId >> 8);
    if (length > 0) {
        std::memcpy(p + TUNNEL_FRAME_HEADER_SIZE, payload, length);
    }
    return true;
}

void TunnelReceiveBuffer::fail() {
    m_bad = true;
    m_bytes.clear();
    m_readPos = 0;
}

void TunnelReceiveBuffer::reset() {
    m_bad = false;
    m_bytes.clear();
    m_readPos = 0;
}

bool TunnelReceiveBuffer::rejectIllegalHeader() {
    if (buffered() >= TUNNEL_FRAME_HEADER_SIZE &&
        readLe32(m_bytes.data() + m_readPos) > TUNNEL_MAX_FRAME_PAYLOAD) {
        fail();
        return true;
    }
    return false;
}

bool TunnelReceiveBuffer::append(const uint8_t* data, size_t length) {
    if (m_bad || rejectIllegalHeader()) {
        m_bad = true;
        return false;
    }
    if (m_readPos > 0) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_readPos));
        m_readPos = 0;
    }
    if (m_bytes.size() + length > TUNNEL_RECEIVE_BUFFER_LIMIT) {
        fail();
        return false;
    }
    m_bytes.insert(m_bytes.end(), data, data + length);
    return !rejectIllegalHeader();
}

TunnelReceiveBuffer::Take TunnelReceiveBuffer::take(TunnelFrame* frame) {
    if (m_bad) {
        return Take::Illegal;
    }
    if (buffered() < TUNNEL_FRAME_HEADER_SIZE) {
        return Take::Incomplete;
    }
    const uint8_t* header = m_bytes.data() + m_readPos;
    uint32_t length = readLe32(header);
    if (length > TUNNEL_MAX_FRAME_PAYLOAD) {
        fail();
        return Take::Illegal;
    }
    if (buffered() < TUNNEL_FRAME_HEADER_SIZE + length) {
        return Take::Incomplete;
    }
    frame->type = readLe16(header + 4);
    frame->streamId = readLe16(header + 6);
    frame->payload.assign(header + TUNNEL_FRAME_HEADER_SIZE, header + TUNNEL_FRAME_HEADER_SIZE + length);
    m_readPos += TUNNEL_FRAME_HEADER_SIZE + length;
    if (m_readPos == m_bytes.size()) {
        m_bytes.clear();
        m_readPos = 0;
    }
    return Take::Frame;
}
