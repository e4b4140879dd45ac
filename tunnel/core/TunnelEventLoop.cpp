// The client thread: the reconnect cycle and the event loop that serves the tunnel connection, the
// listeners and the local streams with one poll.
#include "TunnelCoreImpl.h"

#include "platform/TunnelClock.h"
#include "TunnelCoreLog.h"

#include <chrono>
#include <exception>

namespace {

constexpr uint64_t ATTEMPT_SPACING_MS = 1000;
constexpr int FAILED_ATTEMPT_WAIT_SLICES = 10;
constexpr uint64_t FLOW_SCAN_INTERVAL_MS = 30000;

enum class EntryKind { Tunnel, Listener, LocalUdp, Stream, TunnelUdp };

struct PollOwner {
    EntryKind kind;
    size_t index; // listener or local UDP socket index, or stream id
};

} // namespace

void TunnelCoreImpl::clientThreadBody() {
    try {
        clientEventLoop();
    } catch (const std::exception&) {
        tunnelLog("客户端事件循环异常退出");
    }
}

bool TunnelCoreImpl::reconnectCycle() {
    setTunnelUp(false);
    closeLocalStreams();
    uint64_t now = tunnelTickMs();
    if (m_lastAttemptTick != 0 && now - m_lastAttemptTick < ATTEMPT_SPACING_MS) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
    }
    m_lastAttemptTick = now;
    tunnelLog("客户端：正在连接隧道 %s:%u …", m_config.server.c_str(), m_config.tcp_port);
    if (!connectAndAuthenticate()) {
        {
            std::lock_guard<std::mutex> guard(m_coreLock);
            ++m_status.reconnects;
        }
        waitSlices(FAILED_ATTEMPT_WAIT_SLICES);
        return false;
    }
    m_pingTimerTick = tunnelTickMs();
    if (!processBufferedFrames()) {
        disconnectTunnel("隧道帧处理失败，断开重连");
        return false;
    }
    return true;
}

void TunnelCoreImpl::publishCounts() {
    std::lock_guard<std::mutex> guard(m_coreLock);
    m_status.active_tcp_streams = static_cast<uint32_t>(m_streams.size());
    m_status.active_udp_flows = static_cast<uint32_t>(m_flows.size());
    m_status.queued_bytes = m_sendQueue.bytes();
}

void TunnelCoreImpl::clientEventLoop() {
    std::vector<pollfd> entries;
    std::vector<PollOwner> owners;
    m_lastFlowScanTick = tunnelTickMs();
    while (!m_stop) {
        sendDueRedundantCopies(tunnelTickMs());
        if (m_tunnelSocket.get() == TUNNEL_INVALID_SOCKET && !reconnectCycle()) {
            continue;
        }
        entries.clear();
        owners.clear();
        int tunnel = m_tunnelSocket.get();
        entries.push_back({tunnel, static_cast<short>(POLLIN | (m_sendQueue.empty() ? 0 : POLLOUT)), 0});
        owners.push_back({EntryKind::Tunnel, 0});
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            entries.push_back({m_listeners[i], POLLIN, 0});
            owners.push_back({EntryKind::Listener, i});
        }
        for (size_t i = 0; i < m_localUdpSockets.size(); ++i) {
            entries.push_back({m_localUdpSockets[i], POLLIN, 0});
            owners.push_back({EntryKind::LocalUdp, i});
        }
        bool readStreams = tunnelHasRoomForStreamData();
        for (const auto& [id, stream] : m_streams) {
            short events = stream.closing || !readStreams ? 0 : POLLIN;
            if (!stream.queue.empty()) {
                events |= POLLOUT;
            }
            // A stream with nothing to wait for stays out of the poll, so that its hang-up cannot spin the
            // loop while the tunnel has no room.
            entries.push_back({events != 0 ? stream.socket : TUNNEL_INVALID_SOCKET, events, 0});
            owners.push_back({EntryKind::Stream, id});
        }
        if (m_udpSocket.get() != TUNNEL_INVALID_SOCKET) {
            entries.push_back({m_udpSocket.get(), POLLIN, 0});
            owners.push_back({EntryKind::TunnelUdp, 0});
        }
        int ready = tunnelPoll(entries.data(), entries.size(), pollTimeoutMs(tunnelTickMs()));
        if (ready < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (size_t i = 0; ready > 0 && i < entries.size(); ++i) {
            short revents = entries[i].revents;
            if (revents == 0) {
                continue;
            }
            switch (owners[i].kind) {
            case EntryKind::Tunnel:
                if ((revents & POLLOUT) != 0 && !m_sendQueue.empty()) {
                    flushTunnelQueue();
                }
                if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0 && m_tunnelSocket.get() == tunnel) {
                    receiveFromTunnel();
                }
                break;
            case EntryKind::Listener:
                acceptStream(owners[i].index);
                break;
            case EntryKind::LocalUdp:
                drainLocalUdpSocket(owners[i].index);
                break;
            case EntryKind::Stream:
                serviceStream(static_cast<uint16_t>(owners[i].index), revents);
                break;
            case EntryKind::TunnelUdp:
                receiveDatagrams();
                break;
            }
            if (m_tunnelSocket.get() != tunnel) {
                break;
            }
        }
        if (m_tunnelSocket.get() != TUNNEL_INVALID_SOCKET) {
            probeAndFallbackStep();
            pingAndTelemetry();
        }
        publishCounts();
        uint64_t now = tunnelTickMs();
        if (now - m_lastFlowScanTick > FLOW_SCAN_INTERVAL_MS) {
            m_lastFlowScanTick = now;
            expireIdleFlows(now);
        }
    }
    closeEverything();
}

void TunnelCoreImpl::closeEverything() {
    closeLocalStreams();
    closeTunnelSocket();
    m_udpSocket.close();
    closeListeners();
    closeLocalUdpSockets();
    setTunnelUp(false);
}
