// Tunnel datagrams on the client thread: the tunnel UDP socket, sending and checking datagrams, the replay
// windows, probing and the TCP fallback with its frames, and the redundant copies.
#include "TunnelCoreImpl.h"

#include "platform/TunnelClock.h"
#include "TunnelCoreLog.h"

#include "SocketErrors.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t TUNNEL_UDP_READ_BYTES = 1536;
constexpr size_t LOCAL_DATAGRAM_LIMIT = TUNNEL_DATAGRAM_MAX_PAYLOAD - 2;
constexpr uint64_t PROBE_INTERVAL_MS = 500;
constexpr uint64_t CONFIRMED_PROBE_INTERVAL_MS = 3000;
constexpr uint64_t FALLBACK_AFTER_MS = 2500;
constexpr uint64_t CONFIRMATION_LIFETIME_MS = 8000;
constexpr int ACKS_TO_RECOVER = 3;
constexpr size_t REDUNDANCY_QUEUE_LIMIT = 256;
constexpr uint16_t REDUNDANCY_GAP_LIMIT_MS = 50;
constexpr uint16_t VIDEO_PORT = 47998;
constexpr int POLL_TIMEOUT_MS = 20;

} // namespace

bool TunnelCoreImpl::openTunnelUdpSocket(std::string* error) {
    if (!tunnelResolveServer(m_config.server, m_config.udp_port, &m_udpServer)) {
        *error = "解析服务器 UDP 地址失败";
        return false;
    }
    int socket = tunnelCreateSocket(m_udpServer.storage.ss_family, SOCK_DGRAM);
    if (socket < 0) {
        *error = "创建隧道 UDP socket 失败";
        return false;
    }
    tunnelSetNonBlocking(socket, true);
    setSocketBuffers(socket, "隧道 UDP");
    m_udpSocket.set(socket);
    return true;
}

void TunnelCoreImpl::resetUdpPath() {
    uint64_t now = tunnelTickMs();
    udp.confirmed = false;
    udp.tcpFallback = false;
    m_probePhaseStart = now;
    m_nextProbeTick = now;
    m_lastAckTick = 0;
    m_ackCount = 0;
    if (std::getenv("TARNET_FORCE_TCP_UDP") != nullptr) {
        udp.tcpFallback = true;
        tunnelLog("客户端：TARNET_FORCE_TCP_UDP 已设置，强制使用 TCP 兜底通道");
    }
}

bool TunnelCoreImpl::sendToServer(const std::vector<uint8_t>& datagram) {
    int socket = m_udpSocket.get();
    if (socket == TUNNEL_INVALID_SOCKET) {
        errno = EBADF;
        return false;
    }
    ssize_t result = tunnelSendTo(socket, datagram.data(), datagram.size(), m_udpServer);
    // An IPv6 send counts only when whole; for IPv4 any positive result does.
    return m_udpServer.storage.ss_family == AF_INET6 ? result == static_cast<ssize_t>(datagram.size())
                                                     : result > 0;
}

bool TunnelCoreImpl::sendDatagram(uint8_t type, uint16_t streamId, uint32_t counter, const uint8_t* payload,
                                  size_t length) {
    if (!m_sessionKeyValid ||
        !m_datagramKey.encode(type, streamId, counter, payload, length, &m_datagramBuffer)) {
        errno = EINVAL;
        return false;
    }
    return sendToServer(m_datagramBuffer);
}

bool TunnelCoreImpl::sendProbe() {
    ++udp.probesSent;
    ++m_datagramCounter;
    bool sent = sendDatagram(TUNNEL_DATAGRAM_PROBE, 0, m_datagramCounter, nullptr, 0);
    udp.lastSendError = sent ? 0 : mapErrnoToSocketError(errno);
    return sent;
}

void TunnelCoreImpl::receiveDatagrams() {
    uint8_t datagram[TUNNEL_UDP_READ_BYTES];
    for (;;) {
        TunnelAddress from;
        ssize_t received = tunnelRecvFrom(m_udpSocket.get(), datagram, sizeof(datagram), &from);
        if (received < 0) {
            // Would-block ends the drain; so does an ICMP answer (ECONNREFUSED) or any other error, and
            // the socket stays for the next pass.
            return;
        }
        handleDatagram(datagram, static_cast<size_t>(received));
    }
}

void TunnelCoreImpl::handleDatagram(const uint8_t* datagram, size_t length) {
    TunnelDatagramHeader header;
    // The datagram key is valid exactly while the session key material is.
    switch (checkReceivedDatagram(m_datagramKey, m_replayWindows, datagram, length, &header)) {
    case DatagramVerdict::Ignored:
        return;
    case DatagramVerdict::BadTag:
        ++udp.authRejected;
        [[fallthrough]];
    case DatagramVerdict::NoKey:
    case DatagramVerdict::WrongSession:
    case DatagramVerdict::Refused: {
        std::lock_guard<std::mutex> guard(m_coreLock);
        ++m_status.udp_local_dropped;
        return;
    }
    case DatagramVerdict::Duplicate: {
        std::lock_guard<std::mutex> guard(m_coreLock);
        ++m_status.udp_duplicate_received;
        return;
    }
    case DatagramVerdict::Ack:
        acknowledgementReceived();
        return;
    case DatagramVerdict::Data:
        dataDatagramReceived(header, datagram, length);
        return;
    }
}

void TunnelCoreImpl::acknowledgementReceived() {
    uint64_t now = tunnelTickMs();
    ++udp.probeAcks;
    udp.lastSuccessTick = now;
    m_lastAckTick = now;
    udp.confirmed = true;
    if (!udp.tcpFallback) {
        return;
    }
    if (++m_ackCount >= ACKS_TO_RECOVER) {
        udp.tcpFallback = false;
        m_ackCount = 0;
        tunnelLog("UDP recovered after three authenticated ACKs");
        recordEvent("udp", "info", "UDP 回程已恢复，切回直连");
    }
}

void TunnelCoreImpl::dataDatagramReceived(const TunnelDatagramHeader& header, const uint8_t* datagram,
                                          size_t length) {
    uint64_t now = tunnelTickMs();
    ++udp.dataReceived;
    udp.lastSuccessTick = now;
    m_lastAckTick = now;
    udp.confirmed = true;
    const UdpFlow* flow = flowById(header.streamId);
    if (flow == nullptr) {
        return;
    }
    tunnelSendTo(flow->localSocket, datagram + TUNNEL_DATAGRAM_HEADER_SIZE,
                 length - TUNNEL_DATAGRAM_HEADER_SIZE, flow->application);
    udp.bytesDown += length;
    std::lock_guard<std::mutex> guard(m_coreLock);
    ++m_status.udp_packets_down;
}

void TunnelCoreImpl::probeAndFallbackStep() {
    uint64_t now = tunnelTickMs();
    uint64_t interval = udp.confirmed ? CONFIRMED_PROBE_INTERVAL_MS : PROBE_INTERVAL_MS;
    if (now >= m_nextProbeTick) {
        m_nextProbeTick = now + interval;
        if (!m_probeStarted) {
            m_probeStarted = true;
            recordEvent("udp", "info", "UDP 回程探测开始");
        }
        sendProbe();
    }
    if (udp.confirmed) {
        if (m_lastAckTick != 0 && now - m_lastAckTick > CONFIRMATION_LIFETIME_MS) {
            udp.confirmed = false;
            m_ackCount = 0;
            m_probePhaseStart = now;
            tunnelLog("提示：UDP 回程应答中断，重新探测中（期间自动用 TCP 兜底）");
            recordEvent("udp", "warn", "UDP 回程应答中断，重新探测中");
        }
        return;
    }
    m_ackCount = 0;
    if (!udp.tcpFallback && now - m_probePhaseStart > FALLBACK_AFTER_MS) {
        udp.tcpFallback = true;
        tunnelLog("提示：UDP 回程暂时没有应答，先走 TCP 兜底（仍在持续探测，通了会自动切回）");
        recordEvent("udp", "warn", "UDP 回程未应答，已切换 TCP 兜底");
    }
}

void TunnelCoreImpl::udpSendPath(const UdpFlow& flow, uint16_t localPort, const uint8_t* datagram,
                                 size_t length) {
    if (length > LOCAL_DATAGRAM_LIMIT) {
        std::lock_guard<std::mutex> guard(m_coreLock);
        ++m_status.udp_local_dropped;
        return;
    }
    m_udpPayload.resize(2 + length);
    m_udpPayload[0] = static_cast<uint8_t>(localPort);
    m_udpPayload[1] = static_cast<uint8_t>(localPort >> 8);
    if (length != 0) {
        std::memcpy(m_udpPayload.data() + 2, datagram, length);
    }
    if (udp.tcpFallback) {
        if (!sendFrame(m_tunnelSocket.get(), m_sendQueue, TUNNEL_FRAME_UDP_UP, flow.id, m_udpPayload.data(),
                       m_udpPayload.size())) {
            {
                std::lock_guard<std::mutex> guard(m_coreLock);
                ++m_status.udp_local_dropped;
            }
            disconnectTunnel("隧道发送队列溢出/错误，断开重连");
            return;
        }
        udp.bytesUp += m_udpPayload.size();
        std::lock_guard<std::mutex> guard(m_coreLock);
        ++m_status.udp_packets_up;
        return;
    }
    ++m_datagramCounter;
    if (!sendDatagram(TUNNEL_DATAGRAM_DATA, flow.id, m_datagramCounter, m_udpPayload.data(),
                      m_udpPayload.size())) {
        std::lock_guard<std::mutex> guard(m_coreLock);
        ++m_status.udp_local_dropped;
        return;
    }
    udp.bytesUp += m_udpPayload.size();
    {
        std::lock_guard<std::mutex> guard(m_coreLock);
        ++m_status.udp_packets_up;
    }
    if (m_config.udp_redundancy == 2 || (m_config.udp_redundancy == 1 && localPort != VIDEO_PORT)) {
        scheduleRedundantCopy(m_datagramBuffer);
    }
}

void TunnelCoreImpl::udpFromTcp(const TunnelFrame& frame) {
    const UdpFlow* flow = flowById(frame.streamId);
    if (flow == nullptr) {
        return;
    }
    tunnelSendTo(flow->localSocket, frame.payload.data(), frame.payload.size(), flow->application);
    udp.bytesDown += frame.payload.size();
    std::lock_guard<std::mutex> guard(m_coreLock);
    ++m_status.udp_packets_down;
}

void TunnelCoreImpl::scheduleRedundantCopy(const std::vector<uint8_t>& datagram) {
    if (m_redundantCopies.size() >= REDUNDANCY_QUEUE_LIMIT) {
        m_redundantCopies.pop_front();
    }
    uint16_t gap = m_config.udp_redundancy_gap_ms > REDUNDANCY_GAP_LIMIT_MS ? REDUNDANCY_GAP_LIMIT_MS
                                                                            : m_config.udp_redundancy_gap_ms;
    m_redundantCopies.push_back({tunnelTickMs() + gap, datagram});
}

void TunnelCoreImpl::sendDueRedundantCopies(uint64_t now) {
    while (!m_redundantCopies.empty() && m_redundantCopies.front().dueTick <= now) {
        bool sent = sendToServer(m_redundantCopies.front().datagram);
        m_redundantCopies.pop_front();
        if (sent) {
            std::lock_guard<std::mutex> guard(m_coreLock);
            ++m_status.udp_redundant_sent;
        }
    }
}

int TunnelCoreImpl::pollTimeoutMs(uint64_t now) const {
    if (m_redundantCopies.empty()) {
        return POLL_TIMEOUT_MS;
    }
    uint64_t due = m_redundantCopies.front().dueTick;
    if (due <= now) {
        return 0;
    }
    return due - now < POLL_TIMEOUT_MS ? static_cast<int>(due - now) : POLL_TIMEOUT_MS;
}
