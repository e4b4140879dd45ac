// The local side on the client thread: the TCP listeners and the local streams they accept.
#include "TunnelCoreImpl.h"

#include "TunnelCoreLog.h"

#include <netinet/in.h>

#include <cerrno>

namespace {

constexpr int LISTEN_BACKLOG = 16;
constexpr size_t STREAM_READ_BYTES = 8192;
// Room in the tunnel send queue that stream data leaves to pings, telemetry, opens and closes.
constexpr size_t CONTROL_FRAME_RESERVE = 64 * 1024;

} // namespace

bool TunnelCoreImpl::openTcpListeners(std::string* error) {
    for (uint16_t port : m_config.local_tcp_ports) {
        int listener = tunnelCreateSocket(AF_INET, SOCK_STREAM);
        if (listener < 0) {
            *error = "创建 TCP 监听失败";
            return false;
        }
        tunnelSetReuseAddress(listener);
        TunnelAddress address;
        tunnelParseIpv4(m_config.listen_address, port, &address);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 ||
            listen(listener, LISTEN_BACKLOG) != 0) {
            tunnelClose(listener);
            *error = "本机 TCP 端口监听失败: " + std::to_string(port) + "（被占用？）";
            return false;
        }
        tunnelSetNonBlocking(listener, true);
        m_listeners.push_back(listener);
        m_listenerPorts.push_back(port);
        tunnelLog("客户端：本机 TCP 监听 %s:%u", m_config.listen_address.c_str(), port);
    }
    return true;
}

bool TunnelCoreImpl::tunnelHasRoomForStreamData() const {
    return m_sendQueue.bytes() + TUNNEL_FRAME_HEADER_SIZE + STREAM_READ_BYTES + CONTROL_FRAME_RESERVE <=
           TUNNEL_SEND_QUEUE_LIMIT;
}

void TunnelCoreImpl::closeListeners() {
    for (int listener : m_listeners) {
        tunnelClose(listener);
    }
    m_listeners.clear();
    m_listenerPorts.clear();
}

uint16_t TunnelCoreImpl::takeStreamId() {
    // 0 is never used; after the counter wraps, an id still held by a live stream is skipped.
    for (;;) {
        uint16_t id = m_nextStreamId;
        m_nextStreamId = id == 65535 ? 1 : static_cast<uint16_t>(id + 1);
        if (m_streams.count(id) == 0) {
            return id;
        }
    }
}

void TunnelCoreImpl::acceptStream(size_t listenerIndex) {
    int socket = accept4(m_listeners[listenerIndex], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket < 0) {
        return;
    }
    uint16_t id = takeStreamId();
    uint16_t port = m_listenerPorts[listenerIndex];
    const uint8_t payload[2] = {static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8)};
    if (!sendFrame(m_tunnelSocket.get(), m_sendQueue, TUNNEL_FRAME_OPEN, id, payload, sizeof(payload))) {
        tunnelClose(socket);
        disconnectTunnel("隧道发送队列溢出/错误，断开重连");
        return;
    }
    LocalStream& stream = m_streams[id];
    stream.socket = socket;
    stream.id = id;
    stream.port = port;
    {
        std::lock_guard<std::mutex> guard(m_coreLock);
        ++m_status.tcp_streams_opened;
    }
    tunnelLog("客户端：Tidewatch 连入本机 %u -> 隧道流 #%u", port, id);
}

void TunnelCoreImpl::removeStream(std::map<uint16_t, LocalStream>::iterator stream) {
    tunnelClose(stream->second.socket);
    m_streams.erase(stream);
}

void TunnelCoreImpl::sendStreamClose(uint16_t id) {
    if (!sendFrame(m_tunnelSocket.get(), m_sendQueue, TUNNEL_FRAME_CLOSE, id, nullptr, 0)) {
        disconnectTunnel("隧道发送队列溢出/错误，断开重连");
    }
}

void TunnelCoreImpl::serviceStream(uint16_t id, short revents) {
    auto found = m_streams.find(id);
    if (found == m_streams.end()) {
        return;
    }
    LocalStream& stream = found->second;
    if ((revents & (POLLOUT | POLLERR | POLLHUP)) != 0 && !stream.queue.empty()) {
        TunnelSendQueue::Flush flushed = stream.queue.flush(stream.socket);
        if (flushed == TunnelSendQueue::Flush::Error ||
            (stream.closing && flushed == TunnelSendQueue::Flush::Empty)) {
            bool tellServer = !stream.closing;
            removeStream(found);
            if (tellServer) {
                sendStreamClose(id);
            }
            return;
        }
    }
    if (stream.closing || (revents & (POLLIN | POLLERR | POLLHUP)) == 0 || !tunnelHasRoomForStreamData()) {
        return;
    }
    uint8_t bytes[STREAM_READ_BYTES];
    ssize_t received = tunnelRecv(stream.socket, bytes, sizeof(bytes));
    if (received < 0 && tunnelWouldBlock(errno)) {
        return;
    }
    if (received <= 0) {
        removeStream(found);
        sendStreamClose(id);
        return;
    }
    if (!sendFrame(m_tunnelSocket.get(), m_sendQueue, TUNNEL_FRAME_DATA, id, bytes,
                   static_cast<size_t>(received))) {
        disconnectTunnel("隧道发送队列溢出/错误，断开重连");
        return;
    }
    std::lock_guard<std::mutex> guard(m_coreLock);
    m_status.tcp_bytes_up += static_cast<uint64_t>(received);
}

bool TunnelCoreImpl::streamData(const TunnelFrame& frame) {
    auto found = m_streams.find(frame.streamId);
    if (found == m_streams.end() || found->second.closing || frame.payload.empty()) {
        return true;
    }
    LocalStream& stream = found->second;
    if (!stream.queue.write(stream.socket, frame.payload.data(), frame.payload.size())) {
        recordEvent("queue", "warn", "本地流发送队列溢出，已关闭该流");
        removeStream(found);
        return sendFrame(m_tunnelSocket.get(), m_sendQueue, TUNNEL_FRAME_CLOSE, frame.streamId, nullptr, 0);
    }
    std::lock_guard<std::mutex> guard(m_coreLock);
    m_status.tcp_bytes_down += frame.payload.size();
    return true;
}

void TunnelCoreImpl::streamClosedByServer(uint16_t id) {
    auto found = m_streams.find(id);
    if (found == m_streams.end()) {
        return;
    }
    // Server data that the local reader has not taken yet is still delivered before the close.
    if (found->second.queue.empty()) {
        removeStream(found);
    } else {
        found->second.closing = true;
    }
}

void TunnelCoreImpl::closeLocalStreams() {
    for (auto& entry : m_streams) {
        tunnelClose(entry.second.socket);
    }
    m_streams.clear();
}
