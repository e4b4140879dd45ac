// The process-wide state of the one connection, shared by the core's modules.
//
// ScStartConnection writes the copies below before its first stage; from then on the stages and the
// core's threads read them without locks. Fields that a stage fills (addresses, ports, the negotiated
// format) are written by that stage, on the starting thread, before any thread that reads them starts.
#pragma once

#include "StreamCore.h"

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>

constexpr int REMOTE_MODE_LOCAL = 0;
constexpr int REMOTE_MODE_REMOTE = 1;
constexpr int REMOTE_MODE_AUTO = 2;

constexpr uint16_t RTSP_PORT_DEFAULT = 48010;

// Bits of ConnectionState::encryptionEnabled ("x-ss-general.encryptionEnabled").
constexpr uint32_t ENCRYPTION_ENABLED_CONTROL = 0x01;
constexpr uint32_t ENCRYPTION_ENABLED_VIDEO = 0x02;
constexpr uint32_t ENCRYPTION_ENABLED_AUDIO = 0x04;

struct ConnectionState {
    // The host's app version, four numbers. [0] is the host generation; [3] < 0 marks an extended host.
    int appVersion[4];
    // The core's own copy; the core adjusts height, packetSize and remoteMode during the start.
    STREAM_SETTINGS settings;
    // Copies of the caller's tables with every slot filled. callbacks.onTerminated is
    // connectionTerminated, so any module may report a dead connection through the table.
    CONNECTION_CALLBACKS callbacks;
    VIDEO_DECODER_CALLBACKS videoCallbacks;
    AUDIO_OUTPUT_CALLBACKS audioCallbacks;
    // The core's copy of SERVER_INFORMATION.hostAddress; freed by ScStopConnection.
    std::unique_ptr<char[]> hostAddress;
    uint16_t rtspPort;
    // The resolved host address and the local address of the route to it (stage 2).
    sockaddr_storage remoteAddress;
    socklen_t remoteAddressLength;
    sockaddr_storage localAddress;
    socklen_t localAddressLength;
    // The one VFMT_* bit chosen by the RTSP handshake; 0 before it.
    int negotiatedVideoFormat;
    // Stream ports given by the host during the RTSP handshake; 0 before it.
    uint16_t controlPort;
    uint16_t audioPort;
    uint16_t videoPort;
    // What the RTSP handshake learns from the host's description and SETUP replies (reset at the start
    // of each handshake).
    bool hostSupportsRfi;
    uint32_t hostFeatureFlags;
    uint32_t hostEncryptionSupported;
    uint32_t hostEncryptionRequested;
    // 16-byte ping payloads from "X-SS-Ping-Payload"; all zero when the host gave none.
    char audioPingPayload[16];
    char videoPingPayload[16];
    // "X-SS-Connect-Data" of the control SETUP, sent as the control stream's ENet connect data.
    uint32_t controlConnectData;
    // The normal and the high-quality Opus layouts; highQualityLayoutOffered tells whether the second
    // one was described by the host.
    OPUS_STREAM_LAYOUT normalOpusLayout;
    OPUS_STREAM_LAYOUT highQualityOpusLayout;
    bool highQualityLayoutOffered;

    // What the client's session description decided (written while the offer is built).
    // encryptionEnabled bits: ENCRYPTION_ENABLED_CONTROL, _VIDEO, _AUDIO.
    uint32_t encryptionEnabled;
    bool audioEncryptionOn;
    // Audio packet duration in ms: 5 or 10.
    int audioPacketDuration;
    bool highQualityAudio;

    // Set by ScInterruptConnection and ScStopConnection; cleared only by ScStartConnection. Waits that
    // can take long check it and give up.
    std::atomic<bool> interrupted;
};

extern ConnectionState connectionState;

inline int hostGeneration() {
    return connectionState.appVersion[0];
}

inline bool isExtendedHost() {
    return connectionState.appVersion[3] < 0;
}

// True when an app version (version[0], [1], [2] compared in that order; [3] is not compared) is at
// least major.minor.patch.
inline bool versionAtLeast(const int version[4], int major, int minor, int patch) {
    if (version[0] != major) {
        return version[0] > major;
    }
    if (version[1] != minor) {
        return version[1] > minor;
    }
    return version[2] >= patch;
}

// True when the host's version is at least major.minor.patch.
inline bool hostVersionAtLeast(int major, int minor, int patch) {
    return versionAtLeast(connectionState.appVersion, major, minor, patch);
}

// The channel count of an audioConfiguration (its bits 8-15).
inline int audioChannelCount(int32_t audioConfiguration) {
    return (audioConfiguration >> 8) & 0xFF;
}

inline bool isConnectionInterrupted() {
    return connectionState.interrupted.load(std::memory_order_acquire);
}

// Reports a stream's failure with error through the onTerminated slot of the connection's callbacks,
// which holds connectionTerminated while a connection runs.
inline void reportTermination(int error) {
    connectionState.callbacks.onTerminated(error);
}

// Reports that the connection died with the given error (a termination or socket code). Any core thread
// may call it, also several at once: only the first call of a connection delivers, and only while the
// connection is neither stopping nor interrupted. The application's onTerminated is then called on a
// detached "AsyncTerm" thread, so the caller never blocks on the application.
void connectionTerminated(int error);

// Test seam around the delivery on AsyncTerm. When set, each AsyncTerm thread calls it with HELD before
// it decides whether its termination is still to be delivered, and with FINISHED once it delivered or
// dropped it; a test may block in the HELD call to hold a termination in flight. Set it only while no
// termination is in flight.
enum TerminationDeliveryPoint : int {
    TERMINATION_DELIVERY_HELD,
    TERMINATION_DELIVERY_FINISHED,
};
using TerminationDeliveryProbe = void (*)(TerminationDeliveryPoint point);
extern TerminationDeliveryProbe terminationDeliveryProbe;

// Reads up to four decimal numbers separated by single characters of any kind into out[0..3]; missing
// numbers are 0 ("7.1" gives 7, 1, 0, 0). Never rejects a text; a null text gives four zeros. Returns 0.
int parseAppVersion(const char* text, int out[4]);
