#include "ControlTransport.h"
#include "ControlTransportInternal.h"

#include "ByteOrder.h"
#include "connection/Connection.h"
#include "ControlStream.h"
#include "CoreLog.h"
#include "EnetService.h"
#include "EnetTime.h"
#include "PlatformSockets.h"
#include "PlatformThreads.h"
#include "rtsp/EnetInterruptibleService.h"
#include "SocketErrors.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

namespace {

constexpr uint16_t kTcpControlPort = 47995;
constexpr size_t kControlChannelCount = 48;
constexpr size_t kDisconnectDatagramLength = ENET_PROTOCOL_HEADER_SIZE + 8;
constexpr int kReliableSendPasses = 10;
constexpr uint32_t kIdleReceiveWaitMs = 10;
constexpr uint32_t kPendingDisconnectFilteredMs = 100;
constexpr uint32_t kPendingDisconnectUnfilteredMs = 1000;
constexpr size_t kTcpReplyHeaderLength = 4;

// The one exclusive lock around every use of the ENet host and peer and of the TCP socket.
PLT_MUTEX g_lock;
CONTROL_RECEIVE_CONTEXT g_receive;
// Used under g_lock only.
CIPHER_CONTEXT* g_encryptContext = nullptr;
uint32_t g_sequenceNumber = 0;
// Written under g_lock by open and close on the starting thread; the other threads start after open and
// end before close.
ENET_HOST* g_host = nullptr;
ENET_PEER* g_peer = nullptr;
int g_tcpSocket = PLT_INVALID_SOCKET;

std::atomic<bool> g_disconnectPending{false};
PLT_THREAD g_receiveThread;

// The peer's state for readers without the lock (ScGetEstimatedRtt): bit 63 connected, bits 32-62 the
// round-trip variance, bits 0-31 the round-trip time. Published under g_lock whenever it is released,
// and it outlives the host, so late readers never touch a freed peer.
std::atomic<uint64_t> g_peerSnapshot{0};

void publishPeerSnapshot() {
    uint64_t value = 0;
    if (g_peer != nullptr && g_peer->state == PEER_CONNECTED) {
        value = (uint64_t{1} << 63) |
                (static_cast<uint64_t>(g_peer->roundTripTimeVariance & 0x7FFFFFFF) << 32) |
                g_peer->roundTripTime;
    }
    g_peerSnapshot.store(value, std::memory_order_release);
}

// Holds g_lock; the peer snapshot is published each time the lock is let go.
class ControlLockGuard {
  public:
    ControlLockGuard() { lock(); }
    ~ControlLockGuard() {
        if (m_locked) {
            unlock();
        }
    }
    ControlLockGuard(const ControlLockGuard&) = delete;
    ControlLockGuard& operator=(const ControlLockGuard&) = delete;

    void lock() {
        lockMutex(&g_lock);
        m_locked = true;
    }
    void unlock() {
        publishPeerSnapshot();
        m_locked = false;
        unlockMutex(&g_lock);
    }

  private:
    bool m_locked = false;
};

bool overTcp() {
    return g_receive.variant.overTcp;
}

// ---- ENet -------------------------------------------------------------------------------------------

void markPacketReleased(ENET_PACKET* packet) {
    *static_cast<bool*>(packet->userData) = true;
}

bool isAmongSentReliable(ENET_PEER* peer, const ENET_PACKET* packet) {
    for (ENET_LIST_NODE* node = enetListBegin(&peer->sentReliableCommands);
         node != enetListEnd(&peer->sentReliableCommands); node = node->next) {
        if (enetListRecord<ENET_OUTGOING_COMMAND>(node)->packet == packet) {
            return true;
        }
    }
    return false;
}

// How long ControlRecv may wait on the socket without the lock: until the peer's next retransmission
// time-out or the moment a ping is due. Called with the lock held, after a service pass.
uint32_t receiveWaitTime() {
    uint32_t now = g_host->serviceTime;
    uint32_t untilTimeout = g_peer->nextTimeout - now;
    uint32_t wait = untilTimeout >= ENET_TIME_OVERFLOW ? kIdleReceiveWaitMs : untilTimeout + 1;
    if (g_peer->lastSendTime != 0 && g_peer->lastReceiveTime != 0) {
        uint32_t idle = std::min(enetTimeDifference(now, g_peer->lastReceiveTime),
                                 enetTimeDifference(now, g_peer->lastSendTime));
        if (idle < g_peer->pingInterval) {
            wait = std::min(wait, g_peer->pingInterval - idle);
        } else if (enetListEmpty(&g_peer->sentReliableCommands)) {
            // A ping is due: service again at once. While reliable data is in flight the engine sends no
            // ping, and the retransmission time-out above bounds the wait instead of a busy loop.
            wait = 0;
        }
    } else {
        wait = std::min(wait, g_peer->pingInterval);
    }
    return wait;
}

int openEnet() {
    const ConnectionState& c = connectionState;
    int family = c.remoteAddress.ss_family;
    ENET_ADDRESS bindAddress{};
    bool bind = c.localAddressLength > 0 && c.localAddress.ss_family != 0;
    if (bind) {
        enetAddressSetAddress(&bindAddress, reinterpret_cast<const sockaddr*>(&c.localAddress),
                              c.localAddressLength);
        enetAddressSetPort(&bindAddress, 0);
    }
    ENET_ADDRESS remoteAddress{};
    enetAddressSetAddress(&remoteAddress, reinterpret_cast<const sockaddr*>(&c.remoteAddress),
                          c.remoteAddressLength);
    enetAddressSetPort(&remoteAddress, c.controlPort);

    errno = 0;
    ENET_HOST* host = enetHostCreate(family, bind ? &bindAddress : nullptr, 1, kControlChannelCount, 0, 0);
    if (host == nullptr) {
        int error = socketLastErrorOrGeneric();
        coreLog("Failed to create ENet host for the control stream: %d\n", error);
        return error;
    }
    host->receiveFilter = enetDisconnectIntercept;
    enetSocketSetOption(host->socket, SOCKOPT_QOS, 1);
    ENET_PEER* peer = enetHostConnect(host, &remoteAddress, kControlChannelCount, c.controlConnectData);
    if (peer == nullptr) {
        coreLog("Failed to create ENet peer for the control stream\n");
        enetHostDestroy(host);
        return -1;
    }

    ControlLockGuard lock;
    g_host = host;
    g_peer = peer;
    ENET_EVENT event;
    int result = serviceEnetWithInterrupt(host, &event, controlStreamTimeouts.connectMs);
    int error = 0;
    if (result < 0) {
        error = socketLastErrorOrGeneric();
        coreLog("Failed to establish ENet connection on UDP port %u: error %d\n", c.controlPort, error);
    } else if (result == 0) {
        error = SOCKET_ERROR_TIMED_OUT;
        coreLog("Failed to establish ENet connection on UDP port %u: timed out\n", c.controlPort);
    } else if (event.type != EVENT_CONNECT) {
        int socketError = socketLastError();
        coreLog("Failed to establish ENet connection on UDP port %u: unexpected event %d (error: %d)\n",
                c.controlPort, static_cast<int>(event.type), socketError);
        if (event.type == EVENT_RECEIVE) {
            enetPacketDestroy(event.packet);
        }
        error = socketError != 0 ? socketError : static_cast<int>(event.type);
    }
    if (error != 0) {
        enetPeerReset(peer);
        enetHostDestroy(host);
        g_host = nullptr;
        g_peer = nullptr;
        return error;
    }
    enetHostFlush(host);
    enetPeerTimeout(peer, controlStreamTimeouts.peerTimeoutLimit, controlStreamTimeouts.peerTimeoutMinimumMs,
                    controlStreamTimeouts.peerTimeoutMaximumMs);
    return 0;
}

// Reports the end of the stream from the receive thread, which holds g_lock: the peer's state is
// published first, so that whoever the report wakes sees the peer gone (ScGetEstimatedRtt false).
void reportStreamEndUnderLock(int error) {
    publishPeerSnapshot();
    reportTermination(error);
}

void controlReceiveThread(void*) {
    if (overTcp()) {
        return;
    }
    bool filterInstalled = true;
    while (!isThreadInterrupted(&g_receiveThread)) {
        ENET_EVENT event;
        ControlLockGuard lock;
        errno = 0;
        int result = enetHostService(g_host, &event, 0);
        if (result == 0) {
            uint32_t wait = receiveWaitTime();
            lock.unlock();
            if (!g_disconnectPending.load(std::memory_order_acquire)) {
                uint32_t condition = WAIT_RECEIVE;
                enetHostWait(g_host, &condition, wait);
                continue;
            }
            // The host announced its disconnect: keep taking what it sent before it, first with the
            // disconnect still swallowed, then letting its retransmission through.
            lock.lock();
            errno = 0;
            result = enetHostService(g_host, &event,
                                     filterInstalled ? kPendingDisconnectFilteredMs
                                                     : kPendingDisconnectUnfilteredMs);
            if (result == 0) {
                if (filterInstalled) {
                    g_host->receiveFilter = nullptr;
                    filterInstalled = false;
                    continue;
                }
                coreLog("Disconnect event timeout expired\n");
                reportStreamEndUnderLock(-1);
                return;
            }
        }
        // The end of the stream is reported before the lock is let go, so that a sender that then finds
        // the peer gone cannot report its own failure first.
        if (result < 0) {
            int error = socketLastErrorOrGeneric();
            coreLog("Control stream connection failed: %d\n", error);
            reportStreamEndUnderLock(error);
            return;
        }
        if (event.type == EVENT_DISCONNECT) {
            coreLog("Control stream received unexpected disconnect event\n");
            reportStreamEndUnderLock(-1);
            return;
        }
        lock.unlock();
        if (event.type != EVENT_RECEIVE) {
            continue;
        }
        int terminationCode = 0;
        CONTROL_PACKET_RESULT handled =
            handleControlPacket(g_receive, event.packet->data, event.packet->dataLength, &terminationCode);
        enetPacketDestroy(event.packet);
        if (handled == CONTROL_PACKET_TERMINATE) {
            lock.lock();
            enetPeerDisconnectNow(g_peer, 0);
            reportStreamEndUnderLock(terminationCode);
            return;
        }
    }
}

// ---- TCP --------------------------------------------------------------------------------------------

int receiveExactly(int socket, uint8_t* buffer, size_t length) {
    size_t received = 0;
    while (received < length) {
        ssize_t n = recv(socket, buffer + received, length - received, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = 0;
            }
            return -1;
        }
        received += static_cast<size_t>(n);
    }
    return 0;
}

// Sends one TCP-framed message and, for a transaction, reads and discards the reply. Called with the
// lock held, so that messages and replies of different threads never interleave on the connection.
int sendTcpMessage(uint16_t type, const uint8_t* payload, size_t length, bool readReply) {
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[CONTROL_TCP_HEADER_LENGTH + length]);
    if (!frame) {
        return -1;
    }
    size_t frameLength = frameTcpControlMessage(type, payload, length, frame.get());
    if (frameLength == 0 || g_tcpSocket == PLT_INVALID_SOCKET) {
        return -1;
    }
    errno = 0;
    if (sendAll(g_tcpSocket, frame.get(), static_cast<int>(frameLength)) < 0) {
        return socketLastErrorOrGeneric();
    }
    if (!readReply) {
        return 0;
    }
    return readTcpControlReply(g_tcpSocket);
}

} // namespace

int readTcpControlReply(int socket) {
    uint8_t header[kTcpReplyHeaderLength];
    if (receiveExactly(socket, header, sizeof(header)) < 0) {
        return socketLastErrorOrGeneric();
    }
    size_t replyLength = readLe16(header + 2);
    std::unique_ptr<uint8_t[]> reply(new (std::nothrow) uint8_t[replyLength + 1]);
    if (!reply) {
        return -1;
    }
    if (receiveExactly(socket, reply.get(), replyLength) < 0) {
        return socketLastErrorOrGeneric();
    }
    return 0;
}

int controlTransportInit(const CONTROL_RECEIVE_CONTEXT& receiveContext) {
    g_receive = receiveContext;
    g_sequenceNumber = 0;
    g_host = nullptr;
    g_peer = nullptr;
    g_tcpSocket = PLT_INVALID_SOCKET;
    g_disconnectPending.store(false, std::memory_order_relaxed);
    g_peerSnapshot.store(0, std::memory_order_release);
    if (initMutex(&g_lock) != 0) {
        return -1;
    }
    g_encryptContext = createCipherContext();
    if (g_encryptContext == nullptr) {
        deleteMutex(&g_lock);
        return -1;
    }
    return 0;
}

void controlTransportCleanup() {
    destroyCipherContext(g_encryptContext);
    g_encryptContext = nullptr;
    deleteMutex(&g_lock);
}

int controlTransportOpen() {
    if (!overTcp()) {
        return openEnet();
    }
    const ConnectionState& c = connectionState;
    int timeoutSec = std::max(1, (controlStreamTimeouts.connectMs + 999) / 1000);
    errno = 0;
    int socket = connectTcpSocket(&c.remoteAddress, c.remoteAddressLength, kTcpControlPort, timeoutSec,
                                  isConnectionInterrupted);
    if (socket < 0) {
        return socketLastErrorOrGeneric();
    }
    setTcpNoDelay(socket);
    ControlLockGuard lock;
    g_tcpSocket = socket;
    return 0;
}

int startControlReceiveThread() {
    return createThread("ControlRecv", controlReceiveThread, nullptr, &g_receiveThread);
}

void interruptControlReceive() {
    interruptThread(&g_receiveThread);
    if (g_host != nullptr) {
        enetHostInterrupt(g_host);
    }
    if (g_tcpSocket != PLT_INVALID_SOCKET) {
        shutdownSocket(g_tcpSocket);
    }
}

void joinControlReceiveThread() {
    joinThread(&g_receiveThread);
}

void controlTransportClose(int gracefulTimeLimitMs) {
    ControlLockGuard lock;
    if (g_peer != nullptr) {
        if (gracefulTimeLimitMs > 0) {
            disconnectEnetPeerGracefully(g_host, g_peer, gracefulTimeLimitMs);
        } else {
            enetPeerDisconnectNow(g_peer, 0);
        }
    }
    enetHostDestroy(g_host);
    g_host = nullptr;
    g_peer = nullptr;
    if (g_tcpSocket != PLT_INVALID_SOCKET) {
        closeSocket(g_tcpSocket);
        g_tcpSocket = PLT_INVALID_SOCKET;
    }
}

int sendControlMessage(uint16_t type, const uint8_t* payload, size_t length, uint8_t channelId,
                       uint32_t packetFlags, bool moreData) {
    const CONTROL_STREAM_VARIANT& variant = g_receive.variant;
    if (!variant.extendedHost) {
        packetFlags = PACKET_RELIABLE;
        channelId = 0;
    }
    size_t room = length + (variant.encrypted ? CONTROL_ENCRYPTED_OVERHEAD : CONTROL_PLAIN_HEADER_LENGTH);
    std::unique_ptr<uint8_t[]> message(new (std::nothrow) uint8_t[room]);
    if (!message) {
        return -1;
    }
    size_t messageLength = 0;
    if (!variant.encrypted) {
        messageLength = framePlainControlMessage(type, payload, length, message.get());
    }

    ControlLockGuard lock;
    if (g_peer == nullptr) {
        return -1;
    }
    if (variant.encrypted) {
        int encrypted = encryptControlMessage(g_encryptContext, g_receive.key, g_receive.ivForm,
                                              g_sequenceNumber++, type, payload, length, message.get());
        if (encrypted < 0) {
            coreLog("Failed to encrypt control stream message\n");
            return -1;
        }
        messageLength = static_cast<size_t>(encrypted);
    }
    if (channelId >= g_peer->channelCount) {
        channelId = 0;
    }

    bool released = false;
    ENET_PACKET* packet = enetPacketCreate(message.get(), messageLength, packetFlags);
    packet->freeCallback = markPacketReleased;
    packet->userData = &released;
    if (enetPeerSend(g_peer, channelId, packet) < 0) {
        packet->freeCallback = nullptr;
        enetPacketDestroy(packet);
        coreLog("Failed to send ENet control packet\n");
        return -1;
    }

    if (!moreData) {
        enetHostService(g_host, nullptr, 0);
        if (packetFlags & PACKET_RELIABLE) {
            auto settled = [&] {
                return released || g_peer->state != PEER_CONNECTED || isAmongSentReliable(g_peer, packet);
            };
            for (int pass = 0; pass < kReliableSendPasses && !settled(); pass++) {
                lock.unlock();
                sleepMs(1);
                lock.lock();
                enetHostService(g_host, nullptr, 0);
            }
            if (!settled()) {
                coreLog("Control message took over 10 ms to send (net latency: %u ms | packet loss: %f%%)\n",
                        g_peer->roundTripTime, g_peer->packetLoss / 65536.0);
            }
        }
    }
    if (!released) {
        packet->freeCallback = nullptr;
    }
    return 0;
}

int sendControlTransaction(uint16_t type, const uint8_t* payload, size_t length, uint8_t channelId,
                           uint32_t packetFlags) {
    if (!overTcp()) {
        return sendControlMessage(type, payload, length, channelId, packetFlags, false);
    }
    ControlLockGuard lock;
    return sendTcpMessage(type, payload, length, true);
}

int sendControlNotice(uint16_t type, const uint8_t* payload, size_t length, uint8_t channelId,
                      uint32_t packetFlags, bool moreData) {
    if (!overTcp()) {
        return sendControlMessage(type, payload, length, channelId, packetFlags, moreData);
    }
    ControlLockGuard lock;
    return sendTcpMessage(type, payload, length, false);
}

void flushControlTransport() {
    if (overTcp()) {
        return;
    }
    ControlLockGuard lock;
    if (g_host != nullptr) {
        enetHostFlush(g_host);
    }
}

bool isControlTransportBusy() {
    if (overTcp()) {
        return false;
    }
    ControlLockGuard lock;
    return g_peer != nullptr && g_peer->state == PEER_CONNECTED && g_peer->reliableDataInTransit > 0;
}

int disconnectEnetPeerGracefully(ENET_HOST* host, ENET_PEER* peer, int timeLimitMs) {
    if (peer->state != PEER_CONNECTED) {
        coreLog("ENet peer is already disconnected\n");
        enetPeerDisconnectNow(peer, 0);
        return 0;
    }
    enetPeerDisconnect(peer, 0);
    uint64_t deadline = clockMillis() + static_cast<uint64_t>(std::max(timeLimitMs, 0));
    for (uint64_t now = clockMillis(); now < deadline; now = clockMillis()) {
        ENET_EVENT event;
        errno = 0;
        int result =
            enetHostService(host, &event, static_cast<uint32_t>(std::min<uint64_t>(deadline - now, 100)));
        if (result < 0) {
            coreLog("Failed to receive ENet peer disconnection acknowledgement: %d\n",
                    socketLastErrorOrGeneric());
            return -1;
        }
        if (result > 0 && event.type == EVENT_DISCONNECT) {
            coreLog("ENet peer acknowledged disconnection\n");
            return 0;
        }
        if (result > 0 && event.type == EVENT_RECEIVE) {
            enetPacketDestroy(event.packet);
        }
    }
    coreLog("Timed out waiting for ENet peer to acknowledge disconnection\n");
    return -1;
}

int enetDisconnectIntercept(ENET_HOST* host, ENET_EVENT*) {
    const uint8_t* data = host->receivedData;
    if (host->receivedDataLength != kDisconnectDatagramLength ||
        (data[ENET_PROTOCOL_HEADER_SIZE] & ENET_PROTOCOL_COMMAND_MASK) != CMD_DISCONNECT) {
        return 0;
    }
    ENET_PROTOCOL_HEADER_INFO header;
    if (!enetProtocolReadHeader(data, host->receivedDataLength, &header) ||
        header.headerSize != ENET_PROTOCOL_HEADER_SIZE) {
        return 0;
    }
    for (size_t i = 0; i < host->peerCount; i++) {
        const ENET_PEER* peer = &host->peers[i];
        if (peer->state == PEER_CONNECTED && header.peerID == peer->incomingPeerID &&
            header.connectionTag == peer->incomingConnectionTag &&
            enetAddressEqual(&host->receivedAddress, &peer->address)) {
            coreLog("ENet disconnect event pending\n");
            g_disconnectPending.store(true, std::memory_order_release);
            return 1;
        }
    }
    return 0;
}

bool ScGetEstimatedRtt(uint32_t* estimatedRtt, uint32_t* estimatedRttVariance) {
    uint64_t snapshot = g_peerSnapshot.load(std::memory_order_acquire);
    if ((snapshot >> 63) == 0) {
        return false;
    }
    if (estimatedRtt != nullptr) {
        *estimatedRtt = static_cast<uint32_t>(snapshot);
    }
    if (estimatedRttVariance != nullptr) {
        *estimatedRttVariance = static_cast<uint32_t>(snapshot >> 32) & 0x7FFFFFFF;
    }
    return true;
}
