// The connect and handshake of the tunnel connection, on the client thread.
#include "TunnelCoreImpl.h"

#include "platform/TunnelClock.h"
#include "TunnelAuthToken.h"
#include "TunnelCoreLog.h"

#include "SocketErrors.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int CONNECT_TIMEOUT_MS = 3000;
constexpr int HANDSHAKE_SOCKET_TIMEOUT_MS = 250;
constexpr uint64_t NONCE_WAIT_MS = 8000;
constexpr uint64_t AUTH_RESULT_WAIT_MS = 8000;
constexpr uint64_t SESSION_KEY_WAIT_MS = 5000;
constexpr size_t HANDSHAKE_READ_BYTES = 1024;

// Numbers the connect attempts of every handle in the process.
std::atomic<int> g_attemptCounter{0};

bool stopRequested(void* context) {
    return static_cast<std::atomic<bool>*>(context)->load();
}

} // namespace

bool TunnelCoreImpl::handshakeRead(uint64_t timeoutMs, TunnelFrame* frame, int* socketError) {
    uint64_t deadline = tunnelTickMs() + timeoutMs;
    for (;;) {
        if (m_stop || m_receive.bad()) {
            return false;
        }
        TunnelReceiveBuffer::Take taken = m_receive.take(frame);
        if (taken == TunnelReceiveBuffer::Take::Frame) {
            return !m_receive.rejectIllegalHeader();
        }
        if (taken == TunnelReceiveBuffer::Take::Illegal || tunnelTickMs() >= deadline) {
            return false;
        }
        uint8_t bytes[HANDSHAKE_READ_BYTES];
        ssize_t received = tunnelRecv(m_tunnelSocket.get(), bytes, sizeof(bytes));
        if (received == 0) {
            return false;
        }
        if (received < 0) {
            *socketError = mapErrnoToSocketError(errno);
            if (tunnelWouldBlock(errno)) {
                continue;
            }
            return false;
        }
        if (!m_receive.append(bytes, static_cast<size_t>(received))) {
            return false;
        }
    }
}

bool TunnelCoreImpl::connectAndAuthenticate() {
    udp.resetForConnect();
    m_replayWindows.clear();
    int attempt = g_attemptCounter.fetch_add(1) + 1;
    closeTunnelSocket();
    m_sendQueue.clear();
    m_sessionKeyValid = false;
    m_datagramKey.clear();
    OPENSSL_cleanse(m_sessionKey.data(), m_sessionKey.size());

    TunnelAddress server;
    if (!tunnelResolveServer(m_config.server, m_config.tcp_port, &server) || m_stop) {
        return false;
    }
    int socket = tunnelCreateSocket(server.storage.ss_family, SOCK_STREAM);
    if (socket < 0) {
        return false;
    }
    tunnelSetTimeouts(socket, HANDSHAKE_SOCKET_TIMEOUT_MS);
    setSocketBuffers(socket, "隧道 TCP");
    m_connectingSocket.set(socket);

    bool connected = tunnelSetNonBlocking(socket, true) == 0 &&
                     tunnelConnect(socket, server, CONNECT_TIMEOUT_MS, stopRequested, &m_stop);
    if (!connected) {
        int error = mapErrnoToSocketError(errno);
        tunnelLog("客户端[#%d]：隧道 TCP 连接失败（WSA=%d）", attempt, error);
        m_connectingSocket.close();
        return false;
    }
    // The socket moves to the tunnel slot before it leaves the connect slot, so stop always finds it.
    m_tunnelSocket.set(socket);
    m_connectingSocket.forget();
    if (tunnelSetNonBlocking(socket, false) != 0 || m_stop) {
        closeTunnelSocket();
        return false;
    }
    // A new connection starts with an empty, trusted buffer: a bad frame of an earlier attempt must not
    // fail this one.
    m_receive.reset();

    TunnelFrame frame;
    int socketError = 0;
    bool read = handshakeRead(NONCE_WAIT_MS, &frame, &socketError);
    if (!read || frame.type != TUNNEL_FRAME_NONCE || frame.payload.size() < 4) {
        tunnelLog("客户端[#%d]：等待 nonce 失败（type=%u size=%u WSA=%d）", attempt, read ? frame.type : 0u,
                  read ? static_cast<unsigned>(frame.payload.size()) : 0u, socketError);
        closeTunnelSocket();
        return false;
    }
    uint32_t nonce =
        static_cast<uint32_t>(frame.payload[0]) | (static_cast<uint32_t>(frame.payload[1]) << 8) |
        (static_cast<uint32_t>(frame.payload[2]) << 16) | (static_cast<uint32_t>(frame.payload[3]) << 24);

    TunnelAuthToken token = makeAuthToken(m_config.password, nonce);
    std::vector<uint8_t> tokenFrame;
    encodeTunnelFrame(TUNNEL_FRAME_AUTH, 0, token.data(), token.size(), &tokenFrame);
    bool sent = tunnelSendAll(socket, tokenFrame.data(), tokenFrame.size());
    OPENSSL_cleanse(token.data(), token.size());
    OPENSSL_cleanse(tokenFrame.data(), tokenFrame.size());
    if (!sent) {
        tunnelLog("客户端[#%d]：发送 token 失败（WSA=%d）", attempt, mapErrnoToSocketError(errno));
        closeTunnelSocket();
        return false;
    }

    read = handshakeRead(AUTH_RESULT_WAIT_MS, &frame, &socketError);
    if (!read || frame.type != TUNNEL_FRAME_AUTH || frame.payload.empty() || frame.payload[0] != 1) {
        int result = read && !frame.payload.empty() ? frame.payload[0] : -1;
        tunnelLog("客户端[#%d]：认证阶段失败（type=%u size=%u result=%d）", attempt, read ? frame.type : 0u,
                  read ? static_cast<unsigned>(frame.payload.size()) : 0u, result);
        closeTunnelSocket();
        return false;
    }

    read = handshakeRead(SESSION_KEY_WAIT_MS, &frame, &socketError);
    if (!read || frame.type != TUNNEL_FRAME_SESSION_KEY || frame.payload.size() != m_sessionKey.size()) {
        tunnelLog("客户端[#%d]：等待会话密钥失败（type=%u size=%u）", attempt, read ? frame.type : 0u,
                  read ? static_cast<unsigned>(frame.payload.size()) : 0u);
        closeTunnelSocket();
        return false;
    }
    std::memcpy(m_sessionKey.data(), frame.payload.data(), m_sessionKey.size());
    OPENSSL_cleanse(frame.payload.data(), frame.payload.size());
    m_sessionKeyValid = m_datagramKey.setKey(m_sessionKey.data());
    tunnelLog("客户端[#%d]：会话密钥已接收", attempt);

    if (tunnelSetNonBlocking(socket, true) != 0) {
        tunnelLog("客户端[#%d]：设置隧道非阻塞失败（WSA=%d）", attempt, mapErrnoToSocketError(errno));
        closeTunnelSocket();
        return false;
    }
    tunnelSetTimeouts(socket, 0);
    // Bytes the server sent behind the session key stay in the receive buffer; the caller processes them
    // as tunnel data once the tunnel is up.
    setTunnelUp(true);
    tunnelLog("客户端[#%d]：隧道已连接并认证 %s:%u", attempt, m_config.server.c_str(), m_config.tcp_port);
    resetUdpPath();
    sendProbe();
    return true;
}
