#include "TarnetTunnelCore.h"

#include "platform/TunnelHostName.h"
#include "TunnelClientStatsText.h"
#include "TunnelCoreImpl.h"
#include "TunnelCoreLog.h"

#include "SocketErrors.h"

#include <openssl/crypto.h>

#include <cerrno>

void TunnelSocketSlot::set(int socket) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_socket = socket;
}

void TunnelSocketSlot::forget() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_socket = TUNNEL_INVALID_SOCKET;
}

void TunnelSocketSlot::close() {
    std::lock_guard<std::mutex> guard(m_lock);
    tunnelClose(m_socket);
    m_socket = TUNNEL_INVALID_SOCKET;
}

void TunnelSocketSlot::shutdown() {
    std::lock_guard<std::mutex> guard(m_lock);
    tunnelShutdown(m_socket);
}

void TunnelDatagramState::resetForConnect() {
    probesSent = 0;
    probeAcks = 0;
    authRejected = 0;
    dataReceived = 0;
    lastSuccessTick = 0;
    lastSendError = 0;
}

TunnelCoreImpl::TunnelCoreImpl() : m_deviceName(tunnelComputerName()) {}

TunnelCoreImpl::~TunnelCoreImpl() {
    stop();
    // A client thread that ended by an exception left its sockets open.
    closeEverything();
    OPENSSL_cleanse(m_sessionKey.data(), m_sessionKey.size());
}

bool TunnelCoreImpl::startClient(const TunnelClientConfig& config, std::string* error) {
    if (runningFlag) {
        // A second start would replace live threads; the handle serves one start at a time.
        if (error != nullptr) {
            *error = "隧道核心已在运行";
        }
        return false;
    }
    m_role = 1;
    m_config = config;
    if (!m_config.device_name.empty()) {
        m_deviceName = m_config.device_name.substr(0, DEVICE_NAME_LIMIT);
    }
    if (m_config.local_tcp_ports.empty()) {
        m_config.local_tcp_ports.assign(std::begin(DEFAULT_TCP_PORTS), std::end(DEFAULT_TCP_PORTS));
    }
    if (m_config.local_udp_ports.empty()) {
        m_config.local_udp_ports.assign(std::begin(DEFAULT_UDP_PORTS), std::end(DEFAULT_UDP_PORTS));
    }
    TunnelAddress listen;
    std::string failure;
    if (!tunnelParseIpv4(m_config.listen_address, 0, &listen)) {
        failure = "本机监听地址不合法: " + m_config.listen_address;
    }
    if (failure.empty() && openTcpListeners(&failure) && openLocalUdpSockets(&failure) &&
        openTunnelUdpSocket(&failure)) {
        m_stop = false;
        runningFlag = true;
        m_clientThread = std::thread(&TunnelCoreImpl::clientThreadBody, this);
        m_statsThread = std::thread(&TunnelCoreImpl::statsThreadBody, this);
        return true;
    }
    closeListeners();
    closeLocalUdpSockets();
    m_udpSocket.close();
    m_receive.reset();
    runningFlag = false;
    if (error != nullptr) {
        *error = failure;
    }
    return false;
}

void TunnelCoreImpl::stop() {
    if (!runningFlag) {
        return;
    }
    m_stop = true;
    m_connectingSocket.shutdown();
    m_tunnelSocket.shutdown();
    m_udpSocket.shutdown();
    if (m_clientThread.joinable()) {
        m_clientThread.join();
    }
    if (m_statsThread.joinable()) {
        m_statsThread.join();
    }
    runningFlag = false;
}

TunnelStatus TunnelCoreImpl::status() const {
    TunnelStatus copy;
    {
        std::lock_guard<std::mutex> guard(m_coreLock);
        copy = m_status;
    }
    copy.tunnel_up = m_tunnelUp.load();
    return copy;
}

void TunnelCoreImpl::recordEvent(const std::string& category, const std::string& level,
                                 const std::string& message) {
    std::lock_guard<std::mutex> guard(m_eventsLock);
    m_events.add(category, level, message);
}

void TunnelCoreImpl::setSocketBuffers(int socket, const char* name) {
    int requested = SOCKET_BUFFER_BYTES;
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &requested, sizeof(requested)) != 0) {
        tunnelLog("警告：%s SO_RCVBUF 设置失败（WSA=%d）", name, mapErrnoToSocketError(errno));
    }
    if (setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &requested, sizeof(requested)) != 0) {
        tunnelLog("警告：%s SO_SNDBUF 设置失败（WSA=%d）", name, mapErrnoToSocketError(errno));
    }
    // Linux clamps the request to net.core.rmem_max and reports twice the granted size; the hint is
    // given from what it reports.
    int effective = 0;
    socklen_t length = sizeof(effective);
    getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &effective, &length);
    if (effective > 0 && effective < requested / 2) {
        tunnelLog("提示：%s 实际接收缓冲 %d KB（请求 %d KB），大码率下仍可能丢包", name, effective / 1024,
                  requested / 1024);
    }
}

bool TunnelCoreImpl::waitSlices(int slices) {
    for (int i = 0; i < slices && !m_stop; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !m_stop;
}

TarnetTunnelCore::TarnetTunnelCore() : m_impl(std::make_unique<TunnelCoreImpl>()) {}

TarnetTunnelCore::~TarnetTunnelCore() {
    stop();
}

bool TarnetTunnelCore::start_client(const TunnelClientConfig& config, std::string* error) {
    return m_impl->startClient(config, error);
}

void TarnetTunnelCore::stop() {
    m_impl->stop();
}

bool TarnetTunnelCore::running() const {
    return m_impl->runningFlag.load();
}

TunnelStatus TarnetTunnelCore::status() const {
    return m_impl->status();
}

bool TarnetTunnelCore::udp_direct_ok() const {
    return m_impl->udp.confirmed.load();
}

bool TarnetTunnelCore::udp_via_tcp() const {
    return m_impl->udp.tcpFallback.load();
}

std::string TarnetTunnelCore::telemetry_json() const {
    return m_impl->telemetryJson(true);
}

std::string TarnetTunnelCore::metrics_snapshot_json() const {
    return m_impl->metricsSnapshotJson();
}

void TarnetTunnelCore::set_log_callback(LogCallback callback, void* user) {
    setTunnelLogSink(callback, user);
}

void TarnetTunnelCore::set_client_stats_text(const std::string& text) {
    storeClientStatsText(text);
}
