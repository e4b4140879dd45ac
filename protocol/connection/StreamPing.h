// The ping thread of the audio and video streams: it keeps the host's path to one of our UDP sockets
// open by sending a ping datagram to the host at the stream's port every interval until it is
// interrupted. With a payload (the 16 bytes the RTSP handshake obtained) the datagram is that payload
// followed by a big-endian counter that starts at 1 (20 bytes); without one it is the 4 bytes "PING".
#pragma once

#include "PlatformSockets.h"
#include "PlatformThreads.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

constexpr size_t STREAM_PING_PAYLOAD_LENGTH = 16;

struct STREAM_PING {
    PLT_THREAD thread;
    bool running = false;
    int socket = PLT_INVALID_SOCKET;
    sockaddr_storage target{};
    socklen_t targetLength = 0;
    uint8_t datagram[STREAM_PING_PAYLOAD_LENGTH + 4] = {};
    size_t datagramLength = 0;
    bool withCounter = false;
    int intervalMs = 0;
    // Prefix of the line logged when a send fails; null sends silently (the next ping makes good a lost one).
    const char* failureLogName = nullptr;
};

struct STREAM_PING_SETTINGS {
    const char* threadName;
    int socket; // stays the caller's: the thread only sends on it
    const sockaddr_storage* remoteAddress;
    socklen_t remoteAddressLength;
    uint16_t port;
    const void* payload; // STREAM_PING_PAYLOAD_LENGTH bytes, or null for "PING"
    int intervalMs;
    const char* failureLogName;
    // Starts the thread (createThread, or a test's replacement).
    int (*startThread)(const char* name, ThreadBody body, void* context, PLT_THREAD* thread);
};

// Fills ping from settings and starts its thread. Returns 0, or the thread starter's error (the ping is
// then not running).
int startStreamPing(STREAM_PING* ping, const STREAM_PING_SETTINGS& settings);
// Asks a running ping thread to end; it notices within its wait. Nothing when it is not running.
void interruptStreamPing(STREAM_PING* ping);
// Interrupts (if not done yet) and joins a running ping thread; afterwards it is not running.
void stopStreamPing(STREAM_PING* ping);
