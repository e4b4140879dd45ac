// The state behind a TarnetTunnelCore handle and the operations of its two threads. Sockets, streams and
// buffers belong to the client thread; other threads read the atomics, and the counters under the core
// lock. Lock order: the events lock before the core lock or the stats-text lock; the log lock is a leaf.
#pragma once

#include "platform/TunnelSockets.h"
#include "TarnetTunnelCore.h"
#include "TunnelClientStatsText.h"
#include "TunnelDatagrams.h"
#include "TunnelEventLog.h"
#include "TunnelFrames.h"
#include "TunnelSendQueue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A socket that another thread may shut down while its owner uses it. Only the owner sets and closes
// it, and it does both under the slot's lock, so a shutdown never reaches a reused descriptor.
class TunnelSocketSlot {
  public:
    int get() const { return m_socket; }
    void set(int socket);
    // Empties the slot without closing: the socket has moved to another slot.
    void forget();
    void close();
    void shutdown();

  private:
    std::mutex m_lock;
    int m_socket = TUNNEL_INVALID_SOCKET;
};

// The datagram path's counters and flags, reset at every connect attempt; telemetry and the stats tick
// read them without a lock.
struct TunnelDatagramState {
    std::atomic<bool> confirmed{false};
    std::atomic<bool> tcpFallback{false};
    std::atomic<uint64_t> bytesUp{0};
    std::atomic<uint64_t> bytesDown{0};
    std::atomic<uint64_t> probesSent{0};
    std::atomic<uint64_t> probeAcks{0};
    std::atomic<uint64_t> authRejected{0};
    std::atomic<uint64_t> dataReceived{0};
    std::atomic<uint64_t> lastSuccessTick{0};
    std::atomic<int> lastSendError{0};

    void resetForConnect();
};

struct LocalStream {
    int socket = TUNNEL_INVALID_SOCKET;
    uint16_t id = 0;
    uint16_t port = 0;
    TunnelSendQueue queue;
    // The server closed the stream while server data still waited in the queue: the stream only
    // drains the queue to the local socket, then closes.
    bool closing = false;
};

// A local application's IPv4 address (network order) and port. Flows are told apart by the whole pair.
using UdpFlowKey = std::pair<uint32_t, uint16_t>;

// One local UDP peer. Its answers leave from the local socket that first heard it.
struct UdpFlow {
    uint16_t id = 0;
    TunnelAddress application;
    int localSocket = TUNNEL_INVALID_SOCKET;
    uint64_t lastFromApplicationTick = 0;
};

// A data datagram, ready to go out once more at dueTick.
struct RedundantCopy {
    uint64_t dueTick = 0;
    std::vector<uint8_t> datagram;
};

// What the stats tick remembers between ticks (under the events lock).
struct StatsTickState {
    uint64_t lastTick = 0;
    uint64_t lastAuthRejected = 0;
    int lastSendError = 0;
    bool mediaActive = false;
};

// The byte totals that the "[stats]" line turns into rates.
struct StatsTotals {
    TunnelStatus status;
    uint64_t udpBytesUp = 0;
    uint64_t udpBytesDown = 0;
};

constexpr uint16_t DEFAULT_TCP_PORTS[] = {47989, 47984, 48010, 47990};
constexpr uint16_t DEFAULT_UDP_PORTS[] = {47998, 47999, 48000};
constexpr size_t DEVICE_NAME_LIMIT = 128;
constexpr int SOCKET_BUFFER_BYTES = 4 << 20;

class TunnelCoreImpl {
  public:
    TunnelCoreImpl();
    ~TunnelCoreImpl();
    TunnelCoreImpl(const TunnelCoreImpl&) = delete;
    TunnelCoreImpl& operator=(const TunnelCoreImpl&) = delete;

    bool startClient(const TunnelClientConfig& config, std::string* error);
    void stop();

    TunnelStatus status() const;
    std::string telemetryJson(bool withEvents) const;
    std::string metricsSnapshotJson() const;

    // Records an event under the events lock.
    void recordEvent(const std::string& category, const std::string& level, const std::string& message);

    std::atomic<bool> runningFlag{false};
    TunnelDatagramState udp;

  private:
    // Client thread.
    void clientThreadBody();
    void clientEventLoop();
    bool reconnectCycle();
    bool connectAndAuthenticate();
    bool handshakeRead(uint64_t timeoutMs, TunnelFrame* frame, int* socketError);
    bool sendFrame(int socket, TunnelSendQueue& queue, uint16_t type, uint16_t streamId,
                   const uint8_t* payload, size_t length);
    void disconnectTunnel(const char* reason);
    void setTunnelUp(bool up);
    bool handleServerFrame(const TunnelFrame& frame);
    bool processBufferedFrames();
    void receiveFromTunnel();
    void flushTunnelQueue();
    void pingAndTelemetry();
    void updateRtt();
    void closeTunnelSocket();

    // Tunnel datagrams (client thread).
    bool openTunnelUdpSocket(std::string* error);
    void resetUdpPath();
    // Sends a datagram to the server; errno tells why not.
    bool sendToServer(const std::vector<uint8_t>& datagram);
    // Builds the datagram in m_datagramBuffer and sends it.
    bool sendDatagram(uint8_t type, uint16_t streamId, uint32_t counter, const uint8_t* payload,
                      size_t length);
    bool sendProbe();
    void receiveDatagrams();
    void handleDatagram(const uint8_t* datagram, size_t length);
    void acknowledgementReceived();
    void dataDatagramReceived(const TunnelDatagramHeader& header, const uint8_t* datagram, size_t length);
    void probeAndFallbackStep();
    void udpSendPath(const UdpFlow& flow, uint16_t localPort, const uint8_t* datagram, size_t length);
    void udpFromTcp(const TunnelFrame& frame);
    void scheduleRedundantCopy(const std::vector<uint8_t>& datagram);
    void sendDueRedundantCopies(uint64_t now);
    // The poll wait: 20 ms, cut to the time until the first redundant copy is due.
    int pollTimeoutMs(uint64_t now) const;

    // Local UDP sockets and flows (client thread).
    bool openLocalUdpSockets(std::string* error);
    void closeLocalUdpSockets();
    void drainLocalUdpSocket(size_t index);
    UdpFlow* flowFor(const TunnelAddress& application, size_t socketIndex, uint64_t now);
    const UdpFlow* flowById(uint16_t id) const;
    uint16_t takeFlowId();
    void expireIdleFlows(uint64_t now);

    // Local side (client thread).
    bool openTcpListeners(std::string* error);
    void closeListeners();
    void acceptStream(size_t listenerIndex);
    void serviceStream(uint16_t id, short revents);
    bool streamData(const TunnelFrame& frame);
    void streamClosedByServer(uint16_t id);
    void closeLocalStreams();
    void removeStream(std::map<uint16_t, LocalStream>::iterator stream);
    void closeEverything();
    uint16_t takeStreamId();
    void publishCounts();
    void sendStreamClose(uint16_t id);
    // Local streams are read only while a full data frame still fits into the tunnel send queue beside
    // the room kept for control frames: a server (or link) slower than the local senders holds them
    // back instead of overflowing the queue.
    bool tunnelHasRoomForStreamData() const;

    // Stats thread.
    void statsThreadBody();
    void statsTick(uint64_t now);
    void writeStatsLine(uint64_t now, double seconds, const StatsTotals& current,
                        const StatsTotals& previous);

    // The round trip's last sample is less than 8 s old.
    bool rttFresh(uint64_t now) const;
    // The streaming client's statistics text counts as a running media session: stored less than 5 s
    // before now, in the client role.
    bool mediaTextFresh(const ClientStatsText& media, uint64_t now) const;

    void setSocketBuffers(int socket, const char* name);
    bool waitSlices(int slices);

    int m_role = 0;
    TunnelClientConfig m_config;
    std::string m_deviceName;
    std::thread m_clientThread;
    std::thread m_statsThread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_coreLock;
    TunnelStatus m_status;
    std::string m_peerReport;
    uint64_t m_peerReportTick = 0;

    mutable std::mutex m_eventsLock;
    TunnelEventLog m_events;
    StatsTickState m_tick;

    // Tunnel connection (client thread).
    TunnelSocketSlot m_tunnelSocket;
    TunnelSocketSlot m_connectingSocket;
    TunnelReceiveBuffer m_receive;
    TunnelSendQueue m_sendQueue;
    // Where sendFrame builds each frame; kept between frames so that no frame allocates.
    std::vector<uint8_t> m_frameBuffer;
    std::array<uint8_t, 32> m_sessionKey{};
    bool m_sessionKeyValid = false;
    uint64_t m_lastAttemptTick = 0;
    uint64_t m_pingTimerTick = 0;

    std::atomic<bool> m_tunnelUp{false};
    std::atomic<uint64_t> m_connectedTick{0};
    std::atomic<uint64_t> m_lastPingTick{0};
    std::atomic<uint32_t> m_rttMs{0};
    std::atomic<uint32_t> m_jitterMs{0};
    std::atomic<uint64_t> m_lastRttTick{0};

    // Local side (client thread).
    std::vector<int> m_listeners;
    std::vector<uint16_t> m_listenerPorts;
    std::map<uint16_t, LocalStream> m_streams;
    uint16_t m_nextStreamId = 1;
    std::vector<int> m_localUdpSockets;
    std::vector<uint16_t> m_localUdpPorts;
    std::map<UdpFlowKey, UdpFlow> m_flows;
    std::map<uint16_t, UdpFlowKey> m_flowIds;
    uint16_t m_nextFlowId = 1;
    uint64_t m_lastFlowScanTick = 0;

    // Tunnel datagrams (client thread). The socket and the server's address live as long as the handle's
    // start; the key follows the session key material.
    TunnelSocketSlot m_udpSocket;
    TunnelAddress m_udpServer;
    TunnelDatagramKey m_datagramKey;
    uint32_t m_datagramCounter = 0;
    std::map<uint16_t, ReplayWindow> m_replayWindows;
    uint64_t m_probePhaseStart = 0;
    uint64_t m_nextProbeTick = 0;
    uint64_t m_lastAckTick = 0;
    int m_ackCount = 0;
    bool m_probeStarted = false;
    std::deque<RedundantCopy> m_redundantCopies;
    // Where datagrams and their payloads are built; kept so that no datagram allocates.
    std::vector<uint8_t> m_datagramBuffer;
    std::vector<uint8_t> m_udpPayload;
};
