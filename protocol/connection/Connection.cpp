#include "Connection.h"

#include "CoreLog.h"
#include "DefaultCallbacks.h"
#include "PlatformThreads.h"
#include "rtsp/RtspTexts.h"
#include "StageOperations.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

ConnectionState connectionState{};

namespace {

// The application's onTerminated, kept apart from the copied table whose slot holds connectionTerminated.
// Written only while a connection starts, before any core thread exists.
ConnTerminatedCallback g_applicationOnTerminated = nullptr;

// Set until a connection has started, and again once it terminated or began to stop.
std::atomic<bool> g_alreadyTerminated{true};

// Advanced when a connection starts, is interrupted or stops. A termination reported under an older
// value is dropped by its AsyncTerm thread, so no new delivery begins once a stop or interrupt began.
std::atomic<uint64_t> g_deliveryEpoch{0};

// Serialises ScStopConnection: a stop from the application's onTerminated on AsyncTerm and one from
// another thread of the application may overlap, and each stage is undone once. Guards g_stageCount.
std::mutex g_stopLock;

// Completed stages, 0-11. Raised by the starting thread, lowered by the stop.
int g_stageCount = STAGE_NONE;

constexpr const char* kFailedFormat = "failed: %d\n";
constexpr const char* kLocalAddressFailedFormat = "failed to resolve local addr: %d\n";

constexpr const char* kStageStartTexts[] = {
    nullptr,
    "Initializing platform...",
    "Resolving host name...",
    "Initializing audio stream...",
    "Starting RTSP handshake...",
    "Initializing control stream...",
    "Initializing video stream...",
    "Initializing input stream...",
    "Starting control stream...",
    "Starting video stream...",
    "Starting audio stream...",
    "Starting input stream...",
};

// Null where the stage leaves nothing to undo.
constexpr const char* kStageUndoTexts[] = {
    nullptr,
    "Cleaning up platform...",
    nullptr,
    "Cleaning up audio stream...",
    nullptr,
    "Cleaning up control stream...",
    "Cleaning up video stream...",
    "Cleaning up input stream...",
    "Stopping control stream...",
    "Stopping video stream...",
    "Stopping audio stream...",
    "Stopping input stream...",
};

struct StartArguments {
    SERVER_INFORMATION* serverInfo;
    void* decoderContext;
    int decoderFlags;
    void* audioContext;
    int audioFlags;
};

// What an AsyncTerm thread needs, copied when the termination is reported; the thread owns it.
struct TerminationDelivery {
    ConnTerminatedCallback onTerminated;
    int error;
    uint64_t epoch;
};

void deliverTermination(void* context) {
    std::unique_ptr<TerminationDelivery> delivery(static_cast<TerminationDelivery*>(context));
    TerminationDeliveryProbe probe = terminationDeliveryProbe;
    if (probe != nullptr) {
        probe(TERMINATION_DELIVERY_HELD);
    }
    if (g_deliveryEpoch.load() == delivery->epoch) {
        delivery->onTerminated(delivery->error);
    }
    if (probe != nullptr) {
        probe(TERMINATION_DELIVERY_FINISHED);
    }
}

int resolveWithTestPort(int testPort) {
    ConnectionState& c = connectionState;
    return stageOperations.resolveHostName(c.hostAddress.get(), AF_UNSPEC, testPort, &c.remoteAddress,
                                           &c.remoteAddressLength);
}

int resolveHostAddresses(const char** failureFormat) {
    const StageOperations& ops = stageOperations;
    int error;
    if (connectionState.rtspPort == RTSP_PORT_DEFAULT) {
        // A host on the default ports: any of its TCP services proves an address usable.
        for (int testPort : {47984, 47989, 48010}) {
            error = resolveWithTestPort(testPort);
            if (error == 0) {
                break;
            }
        }
    } else {
        error = resolveWithTestPort(connectionState.rtspPort);
        if (error != 0) {
            sleepMs(ops.nameResolutionRetryDelayMs);
            error = resolveWithTestPort(connectionState.rtspPort);
        }
    }
    if (error != 0) {
        return error;
    }

    ConnectionState& c = connectionState;
    error =
        ops.findLocalAddress(&c.remoteAddress, c.remoteAddressLength, &c.localAddress, &c.localAddressLength);
    if (error != 0) {
        *failureFormat = kLocalAddressFailedFormat;
    }
    return error;
}

// Settles an automatic remote mode from the resolved address: a private address not reached through
// NAT64 streams as local; anything else as remote, with a packet size that fits the path's MTU.
void decideRemoteMode() {
    ConnectionState& c = connectionState;
    if (c.settings.remoteMode != REMOTE_MODE_AUTO) {
        return;
    }
    bool throughNat64 = stageOperations.isNat64Address(&c.remoteAddress);
    if (!throughNat64 && stageOperations.isPrivateAddress(&c.remoteAddress)) {
        c.settings.remoteMode = REMOTE_MODE_LOCAL;
        return;
    }
    c.settings.remoteMode = REMOTE_MODE_REMOTE;
    if (c.remoteAddress.ss_family == AF_INET || throughNat64) {
        c.settings.packetSize = 1024;
        coreLog("Packet size capped at 1024 bytes for remote IPv4 streaming\n");
    } else {
        c.settings.packetSize = 1184;
        coreLog("Packet size capped at 1184 bytes for remote IPv6 streaming\n");
    }
}

int runStage(int stage, const StartArguments& args, const char** failureFormat) {
    const StageOperations& ops = stageOperations;
    switch (stage) {
    case STAGE_PLATFORM_INIT:
        return ops.platformInit();
    case STAGE_NAME_RESOLUTION:
        return resolveHostAddresses(failureFormat);
    case STAGE_AUDIO_STREAM_INIT:
        return ops.audioStreamInit();
    case STAGE_RTSP_HANDSHAKE:
        return ops.performRtspHandshake(args.serverInfo);
    case STAGE_CONTROL_STREAM_INIT:
        return ops.controlStreamInit();
    case STAGE_VIDEO_STREAM_INIT:
        return ops.videoStreamInit();
    case STAGE_INPUT_STREAM_INIT:
        return ops.inputStreamInit();
    case STAGE_CONTROL_STREAM_START:
        return ops.controlStreamStart();
    case STAGE_VIDEO_STREAM_START:
        *failureFormat = "Video stream start failed: %d\n";
        return ops.videoStreamStart(args.decoderContext, args.decoderFlags);
    case STAGE_AUDIO_STREAM_START:
        *failureFormat = "Audio stream start failed: %d\n";
        return ops.audioStreamStart(args.audioContext, args.audioFlags);
    case STAGE_INPUT_STREAM_START:
        *failureFormat = "Input stream start failed: %d\n";
        return ops.inputStreamStart();
    default:
        return SC_ERR_GENERIC;
    }
}

using UndoOperation = void (*)();

// The undo of a stage that has one (a stage with an undo text).
UndoOperation undoOperation(int stage) {
    const StageOperations& ops = stageOperations;
    switch (stage) {
    case STAGE_PLATFORM_INIT:
        return ops.platformCleanup;
    case STAGE_AUDIO_STREAM_INIT:
        return ops.audioStreamCleanup;
    case STAGE_CONTROL_STREAM_INIT:
        return ops.controlStreamCleanup;
    case STAGE_VIDEO_STREAM_INIT:
        return ops.videoStreamCleanup;
    case STAGE_INPUT_STREAM_INIT:
        return ops.inputStreamCleanup;
    case STAGE_CONTROL_STREAM_START:
        return ops.controlStreamStop;
    case STAGE_VIDEO_STREAM_START:
        return ops.videoStreamStop;
    case STAGE_AUDIO_STREAM_START:
        return ops.audioStreamStop;
    case STAGE_INPUT_STREAM_START:
        return ops.inputStreamStop;
    default:
        return nullptr;
    }
}

// Unusable records: nothing was started, so the stop only frees what the start copied.
int rejectRecords() {
    ScStopConnection();
    return SC_ERR_GENERIC;
}

// Fills the caller's null slots, copies the three tables and puts connectionTerminated in place of the
// application's onTerminated.
void copyCallbacks(CONNECTION_CALLBACKS* connectionCallbacks, VIDEO_DECODER_CALLBACKS* videoCallbacks,
                   AUDIO_OUTPUT_CALLBACKS* audioCallbacks) {
    fillDefaultCallbacks(connectionCallbacks, videoCallbacks, audioCallbacks);
    ConnectionState& c = connectionState;
    c.callbacks = connectionCallbacks != nullptr ? *connectionCallbacks : defaultConnectionCallbacks();
    c.videoCallbacks = videoCallbacks != nullptr ? *videoCallbacks : defaultVideoCallbacks();
    c.audioCallbacks = audioCallbacks != nullptr ? *audioCallbacks : defaultAudioCallbacks();
    g_applicationOnTerminated = c.callbacks.onTerminated;
    c.callbacks.onTerminated = connectionTerminated;
    setCoreLogSink(c.callbacks.onLog);
}

void adjustStreamSettingsWarnings() {
    const STREAM_SETTINGS& s = connectionState.settings;
    if ((s.videoFormats & ~VFMT_MASK_H264) == 0 && (s.width > 4096 || s.height > 4096)) {
        coreLog("WARNING: Streaming at resolutions above 4K using H.264 will likely fail! Trying anyway!\n");
    } else if (s.width > 8192 || s.height > 8192) {
        coreLog("WARNING: Streaming at resolutions above 8K will likely fail! Trying anyway!\n");
    }
}

} // namespace

TerminationDeliveryProbe terminationDeliveryProbe = nullptr;

int parseAppVersion(const char* text, int out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = 0;
    }
    if (text == nullptr) {
        return 0;
    }
    const char* cursor = text;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        long value = strtol(cursor, &end, 10);
        out[i] = value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : static_cast<int>(value));
        cursor = end;
        if (*cursor != '\0') {
            ++cursor;
        }
    }
    return 0;
}

void connectionTerminated(int error) {
    // The epoch is read before the flags: an interrupt or stop that races this call either is seen here
    // or advances the epoch past the value the delivery carries.
    uint64_t epoch = g_deliveryEpoch.load();
    if (connectionState.interrupted.load() || g_alreadyTerminated.exchange(true)) {
        return;
    }
    std::unique_ptr<TerminationDelivery> delivery(
        new (std::nothrow) TerminationDelivery{g_applicationOnTerminated, error, epoch});
    if (delivery == nullptr) {
        coreLog("Failed to create termination thread: %d\n", SC_ERR_GENERIC);
        return;
    }
    PLT_THREAD thread;
    int result = createThread("AsyncTerm", deliverTermination, delivery.get(), &thread);
    if (result != 0) {
        coreLog("Failed to create termination thread: %d\n", result);
        return;
    }
    delivery.release();
    closeThreadHandle(&thread);
}

int ScStartConnection(SERVER_INFORMATION* serverInfo, STREAM_SETTINGS* streamSettings,
                      CONNECTION_CALLBACKS* connectionCallbacks, VIDEO_DECODER_CALLBACKS* videoCallbacks,
                      AUDIO_OUTPUT_CALLBACKS* audioCallbacks, void* decoderContext, int decoderFlags,
                      void* audioContext, int audioFlags) {
    // Until the tables are copied, messages go to the caller's own onLog when it gave one.
    setCoreLogSink(connectionCallbacks != nullptr ? connectionCallbacks->onLog : nullptr);

    if (videoCallbacks != nullptr) {
        int capabilities = videoCallbacks->capabilityFlags;
        if ((capabilities & CAPABILITY_PULL_RENDERER) && videoCallbacks->submitDecodeUnit != nullptr) {
            coreLog("CAPABILITY_PULL_RENDERER cannot be set with a submitDecodeUnit callback\n");
            return rejectRecords();
        }
        if ((capabilities & CAPABILITY_PULL_RENDERER) && (capabilities & CAPABILITY_DIRECT_SUBMIT)) {
            coreLog("CAPABILITY_PULL_RENDERER and CAPABILITY_DIRECT_SUBMIT cannot be set together\n");
            return rejectRecords();
        }
    }
    if (serverInfo == nullptr || streamSettings == nullptr) {
        coreLog("SERVER_INFORMATION and STREAM_SETTINGS must be given!\n");
        return rejectRecords();
    }
    if (serverInfo->serverCodecModeSupport == 0) {
        coreLog("serverCodecModeSupport field in SERVER_INFORMATION must be set!\n");
        return rejectRecords();
    }
    if (serverInfo->hostAddress == nullptr) {
        coreLog("hostAddress field in SERVER_INFORMATION must be set!\n");
        return rejectRecords();
    }

    ConnectionState& c = connectionState;
    parseAppVersion(serverInfo->appVersionText, c.appVersion);

    copyCallbacks(connectionCallbacks, videoCallbacks, audioCallbacks);
    c.localAddress = {};
    c.localAddressLength = 0;
    c.remoteAddress = {};
    c.remoteAddressLength = 0;
    c.negotiatedVideoFormat = 0;
    c.settings = *streamSettings;
    size_t hostLength = strlen(serverInfo->hostAddress) + 1;
    c.hostAddress.reset(new (std::nothrow) char[hostLength]);
    if (c.hostAddress == nullptr) {
        coreLog("Failed to copy the host address\n");
        return rejectRecords();
    }
    memcpy(c.hostAddress.get(), serverInfo->hostAddress, hostLength);
    c.controlPort = 0;
    c.audioPort = 0;
    c.videoPort = 0;

    c.rtspPort = parseRtspPort(serverInfo->rtspUrl);
    if (c.rtspPort != 0) {
        coreLog("RTSP port: %u\n", c.rtspPort);
    } else {
        c.rtspPort = RTSP_PORT_DEFAULT;
        coreLog("RTSP port: %u (RTSP URL parsing failed)\n", c.rtspPort);
    }

    g_deliveryEpoch.fetch_add(1);
    g_alreadyTerminated.store(false);
    c.interrupted.store(false);

    STREAM_SETTINGS& s = c.settings;
    uint32_t audioConfiguration = static_cast<uint32_t>(s.audioConfiguration);
    if ((audioConfiguration & 0xFF) != 0xCA || audioChannelCount(s.audioConfiguration) > 8) {
        coreLog("Invalid audio configuration specified\n");
        return rejectRecords();
    }
    s.packetSize -= s.packetSize % 16;
    if (s.packetSize <= 0) {
        coreLog("Invalid packet size specified\n");
        return rejectRecords();
    }
    if (s.height & 1) {
        int evenHeight = s.height & ~1;
        coreLog("Encoder height must not be odd. Rounding %d to %d\n", s.height, evenHeight);
        s.height = evenHeight;
    }
    adjustStreamSettingsWarnings();
    if (s.width == 3840 && s.height == 2160 && (c.videoCallbacks.capabilityFlags & CAPABILITY_RFI_H264) &&
        !isExtendedHost()) {
        coreLog("Disabling reference frame invalidation for 4K streaming with GFE\n");
        c.videoCallbacks.capabilityFlags &= ~CAPABILITY_RFI_H264;
    }

    const StartArguments args{serverInfo, decoderContext, decoderFlags, audioContext, audioFlags};
    for (int stage = STAGE_PLATFORM_INIT; stage <= STAGE_INPUT_STREAM_START; ++stage) {
        coreLog("%s", kStageStartTexts[stage]);
        c.callbacks.onStageBegin(stage);
        const char* failureFormat = kFailedFormat;
        int error = runStage(stage, args, &failureFormat);
        if (error != 0) {
            coreLog(failureFormat, error);
            c.callbacks.onStageError(stage, error);
            ScStopConnection();
            return error;
        }
        {
            std::lock_guard<std::mutex> guard(g_stopLock);
            g_stageCount++;
        }
        c.callbacks.onStageDone(stage);
        coreLog("done\n");
        if (stage == STAGE_NAME_RESOLUTION) {
            decideRemoteMode();
        }
    }

    // Nudge the pointer so that the host shows its cursor from the start.
    stageOperations.queueMouseMove(1, 1);
    sleepMs(10);
    stageOperations.queueMouseMove(-1, -1);
    sleepMs(10);

    c.callbacks.onConnected();
    return 0;
}

void ScStopConnection() {
    // Terminations are silenced at once, also while an overlapping stop still holds the lock.
    g_alreadyTerminated.store(true);
    connectionState.interrupted.store(true);
    g_deliveryEpoch.fetch_add(1);

    std::lock_guard<std::mutex> guard(g_stopLock);
    while (g_stageCount > STAGE_NONE) {
        const char* text = kStageUndoTexts[g_stageCount];
        if (text == nullptr) {
            g_stageCount--;
            continue;
        }
        coreLog("%s", text);
        undoOperation(g_stageCount)();
        g_stageCount--;
        coreLog("done\n");
    }
    connectionState.hostAddress.reset();
}

void ScInterruptConnection() {
    connectionState.interrupted.store(true);
    g_deliveryEpoch.fetch_add(1);
}
