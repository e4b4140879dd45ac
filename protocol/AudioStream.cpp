#include "AudioStream.h"

#include "Connection.h"
#include "PlatformSockets.h"
#include "PlatformThreads.h"
#include "SocketErrors.h"

#include <netinet/in.h>

#include <cstring>

namespace {

constexpr int kPingIntervalMs = 500;
constexpr size_t kPingPayloadLength = sizeof(ConnectionState::audioPingPayload);

int g_audioSocket = PLT_INVALID_SOCKET;
PLT_THREAD g_pingThread;
bool g_pingThreadRunning = false;

bool hasPingPayload() {
    static constexpr char kNone[kPingPayloadLength] = {};
    return memcmp(connectionState.audioPingPayload, kNone, kPingPayloadLength) != 0;
}

void setPort(sockaddr_storage* address, uint16_t port) {
    if (address->ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(port);
    }
}

void audioPingThread(void*) {
    sockaddr_storage target = connectionState.remoteAddress;
    socklen_t targetLength = connectionState.remoteAddressLength;
    setPort(&target, connectionState.audioPort);

    bool withPayload = hasPingPayload();
    uint32_t counter = 0;
    while (!isThreadInterrupted(&g_pingThread)) {
        char ping[kPingPayloadLength + 4];
        size_t length;
        if (withPayload) {
            ++counter;
            memcpy(ping, connectionState.audioPingPayload, kPingPayloadLength);
            ping[16] = static_cast<char>(counter >> 24);
            ping[17] = static_cast<char>(counter >> 16);
            ping[18] = static_cast<char>(counter >> 8);
            ping[19] = static_cast<char>(counter);
            length = sizeof(ping);
        } else {
            memcpy(ping, "PING", 4);
            length = 4;
        }
        // A lost ping is made good by the next one.
        ::sendto(g_audioSocket, ping, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                 targetLength);
        sleepInterruptible(&g_pingThread, kPingIntervalMs);
    }
}

} // namespace

int audioStreamInit() {
    g_audioSocket = PLT_INVALID_SOCKET;
    g_pingThreadRunning = false;
    return 0;
}

void audioStreamCleanup() {
    if (g_pingThreadRunning) {
        interruptThread(&g_pingThread);
        joinThread(&g_pingThread);
        g_pingThreadRunning = false;
    }
    if (g_audioSocket != PLT_INVALID_SOCKET) {
        closeSocket(g_audioSocket);
        g_audioSocket = PLT_INVALID_SOCKET;
    }
}

int startAudioPing() {
    const ConnectionState& c = connectionState;
    g_audioSocket = bindUdpSocket(c.remoteAddress.ss_family, &c.localAddress, c.localAddressLength, 0);
    if (g_audioSocket == PLT_INVALID_SOCKET) {
        return socketLastError();
    }
    int error = createThread("AudioPing", audioPingThread, nullptr, &g_pingThread);
    if (error != 0) {
        return error;
    }
    g_pingThreadRunning = true;
    return 0;
}
