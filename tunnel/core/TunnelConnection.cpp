// The tunnel connection once it is up: frame writing, the receive path, server frames, ping and the
// tunnel-up state, on the client thread.
#include "TunnelCoreImpl.h"

#include "platform/TunnelClock.h"
#include "TunnelCoreLog.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t PING_INTERVAL_MS = 1000;
constexpr size_t TUNNEL_READ_BYTES = 8192;

} // namespace

void TunnelCoreImpl::closeTunnelSocket() {
    m_tunnelSocket.close();
}

// Builds the frame in the shared m_frameBuffer, so only the client thread may call it. False means
// there is no socket, the encoder refused the frame, or the queue write failed; pingAndTelemetry
// answers that with a disconnect.
bool TunnelCoreImpl::sendFrame(int socket, TunnelSendQueue& queue, uint16_t type, uint16_t streamId,
                               const uint8_t* payload, size_t length) {
    if (socket == TUNNEL_INVALID_SOCKET ||
        !encodeTunnelFrame(type, streamId, payload, length, &m_frameBuffer)) {
        return false;
    }
    return queue.write(socket, m_frameBuffer.data(), m_frameBuffer.size());
}

// Returns the client to the unconnected state. A null reason skips the reason's event, and an
// already closed socket skips the log line.
void TunnelCoreImpl::disconnectTunnel(const char* reason) {
    if (m_tunnelSocket.get() != TUNNEL_INVALID_SOCKET) {
        tunnelLog("客户端：%s", reason != nullptr ? reason : "");
    }
    if (reason != nullptr) {
        // The category is picked from the wording: a reason containing 队列, such as the one from
        // flushTunnelQueue, is filed under "queue". Rewording a reason can therefore move its
        // event.
        recordEvent(std::strstr(reason, "队列") != nullptr ? "queue" : "tunnel", "warn", reason);
    }
    closeTunnelSocket();
    // A half-received frame and queued bytes belong to the old connection; left in place, they
    // would mix into the next connection's frames.
    m_receive.reset();
    m_sendQueue.clear();
    closeLocalStreams();
    setTunnelUp(false);
}

void TunnelCoreImpl::setTunnelUp(bool up) {
    bool was = m_tunnelUp.exchange(up);
    if (up) {
        m_connectedTick = tunnelTickMs();
    } else {
        m_connectedTick = 0;
        m_lastRttTick = 0;
    }
    {
        // This block must end before recordEvent below, which takes the events lock: that lock
        // comes before the core lock, never inside it.
        std::lock_guard<std::mutex> guard(m_coreLock);
        if (!up) {
            m_peerReport.clear();
            m_peerReportTick = 0;
        }
        m_status.tunnel_up = up;
    }
    // Only a real change is recorded, so disconnecting twice adds one "tunnel down" event, and
    // datagram probing starts afresh after each change.
    if (was != up) {
        m_probeStarted = false;
        recordEvent("tunnel", up ? "info" : "warn", up ? "隧道已建立并通过认证" : "隧道已断开");
    }
}

// False travels through processBufferedFrames to receiveFromTunnel, which then drops the tunnel.
bool TunnelCoreImpl::handleServerFrame(const TunnelFrame& frame) {
    switch (frame.type) {
    case TUNNEL_FRAME_DATA:
        return streamData(frame);
    case TUNNEL_FRAME_CLOSE:
        streamClosedByServer(frame.streamId);
        return true;
    case TUNNEL_FRAME_PING:
        return sendFrame(m_tunnelSocket.get(), m_sendQueue, TUNNEL_FRAME_PONG, 0, nullptr, 0);
    case TUNNEL_FRAME_PONG:
        updateRtt();
        return true;
    case TUNNEL_FRAME_UDP_DOWN:
        udpFromTcp(frame);
        return true;
    default:
        // Handshake frames after the handshake, and anything unknown, are read and ignored.
        return true;
    }
}

bool TunnelCoreImpl::processBufferedFrames() {
    TunnelFrame frame;
    // One read can complete several frames, so they are taken until at most a partial one is left
    // for the next read.
    for (;;) {
        switch (m_receive.take(&frame)) {
        case TunnelReceiveBuffer::Take::Incomplete:
            return true;
        case TunnelReceiveBuffer::Take::Illegal:
            return false;
        case TunnelReceiveBuffer::Take::Frame:
            if (!handleServerFrame(frame)) {
                return false;
            }
            break;
        }
    }
}

void TunnelCoreImpl::receiveFromTunnel() {
    uint8_t bytes[TUNNEL_READ_BYTES];
    ssize_t received = tunnelRecv(m_tunnelSocket.get(), bytes, sizeof(bytes));
    if (received < 0 && tunnelWouldBlock(errno)) {
        return;
    }
    // Zero means the server closed the connection. It sets no errno, so the would-block test above
    // looks at negative results only.
    if (received <= 0) {
        disconnectTunnel("隧道断开，1 秒后重连");
        return;
    }
    if (!m_receive.append(bytes, static_cast<size_t>(received))) {
        disconnectTunnel("收到非法或超长 TCP 帧，断开重连");
        return;
    }
    if (!processBufferedFrames()) {
        disconnectTunnel("隧道帧处理失败，断开重连");
    }
}

void TunnelCoreImpl::flushTunnelQueue() {
    if (m_sendQueue.flush(m_tunnelSocket.get()) == TunnelSendQueue::Flush::Error) {
        disconnectTunnel("隧道发送队列错误，断开重连");
    }
}

void TunnelCoreImpl::pingAndTelemetry() {
    uint64_t now = tunnelTickMs();
    if (now - m_pingTimerTick <= PING_INTERVAL_MS) {
        return;
    }
    m_pingTimerTick = now;
    // Stored before the send, because updateRtt measures a pong from this tick.
    m_lastPingTick = now;
    bool sent = sendFrame(m_tunnelSocket.get(), m_sendQueue, TUNNEL_FRAME_PING, 0, nullptr, 0);
    if (sent) {
        std::string telemetry = telemetryJson(false);
        sent = sendFrame(m_tunnelSocket.get(), m_sendQueue, TUNNEL_FRAME_TELEMETRY, 0,
                         reinterpret_cast<const uint8_t*>(telemetry.data()), telemetry.size());
    }
    if (!sent) {
        disconnectTunnel("控制帧发送失败，断开重连");
    }
}

void TunnelCoreImpl::updateRtt() {
    uint64_t sentAt = m_lastPingTick;
    uint64_t now = tunnelTickMs();
    if (sentAt == 0 || sentAt > now) {
        return;
    }
    uint32_t rtt = static_cast<uint32_t>(now - sentAt);
    uint32_t previous = m_rttMs.exchange(rtt);
    uint32_t change = rtt > previous ? rtt - previous : previous - rtt;
    // Moves a quarter of the way to the newest change: with jitter 8 and a round trip going from
    // 20 to 32 ms, (3 * 8 + 12) / 4 gives 9.
    m_jitterMs = (3u * m_jitterMs.load() + change) / 4u;
    m_lastRttTick = now;
}
