#include "TunnelSendQueue.h"

#include "platform/TunnelSockets.h"

#include <cerrno>

TunnelSendQueue::Flush TunnelSendQueue::flush(int socket) {
    while (!m_chunks.empty()) {
        Chunk& chunk = m_chunks.front();
        ssize_t sent = tunnelSend(socket, chunk.data.data() + chunk.sent, chunk.data.size() - chunk.sent);
        if (sent < 0) {
            return tunnelWouldBlock(errno) ? Flush::WouldBlock : Flush::Error;
        }
        if (sent == 0) {
            return Flush::WouldBlock;
        }
        chunk.sent += static_cast<size_t>(sent);
        m_bytes -= static_cast<size_t>(sent);
        if (chunk.sent == chunk.data.size()) {
            m_chunks.pop_front();
        }
    }
    return Flush::Empty;
}

bool TunnelSendQueue::append(const uint8_t* data, size_t length) {
    if (length > TUNNEL_SEND_QUEUE_LIMIT || m_bytes + length > TUNNEL_SEND_QUEUE_LIMIT) {
        return false;
    }
    m_chunks.push_back(Chunk{std::vector<uint8_t>(data, data + length), 0});
    m_bytes += length;
    return true;
}

bool TunnelSendQueue::write(int socket, const uint8_t* data, size_t length) {
    if (!m_chunks.empty()) {
        Flush flushed = flush(socket);
        if (flushed == Flush::Error) {
            return false;
        }
        if (flushed == Flush::WouldBlock) {
            return append(data, length);
        }
    }
    while (length > 0) {
        ssize_t sent = tunnelSend(socket, data, length);
        if (sent < 0 && !tunnelWouldBlock(errno)) {
            return false;
        }
        if (sent <= 0) {
            return append(data, length);
        }
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

void TunnelSendQueue::clear() {
    m_chunks.clear();
    m_bytes = 0;
}
