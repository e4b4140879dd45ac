#include "ControlStream.h"

#include "BlockingQueue.h"
#include "connection/Connection.h"
#include "ControlAsyncCallbacks.h"
#include "ControlMessages.h"
#include "ControlReceive.h"
#include "ControlTransport.h"
#include "CoreLog.h"
#include "EnetPacket.h"
#include "HdrModeState.h"
#include "LinkQuality.h"
#include "PlatformThreads.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

ControlStreamTimeouts controlStreamTimeouts = {
    .connectMs = 10000,
    .peerTimeoutLimit = 2,
    .peerTimeoutMinimumMs = 10000,
    .peerTimeoutMaximumMs = 10000,
    .gracefulDisconnectMs = 2000,
};

namespace {

constexpr int kRfiQueueCapacity = 20;
constexpr int kFecStatusQueueCapacity = 8;
constexpr int kPeriodicStatusIntervalMs = 100;
constexpr int kLossStatsIntervalMs = 50;
constexpr uint8_t kStartChannel = 0;
constexpr uint8_t kStatusChannel = 0;
constexpr uint8_t kFrameRequestChannel = 1;

// A pending reference-frame request: a range to invalidate, or (isRange false) the long-term reference
// frame in firstFrame to acknowledge.
struct RfiEntry {
    QUEUE_ENTRY link;
    uint32_t firstFrame;
    uint32_t lastFrame;
    bool isRange;
};

struct FecStatusEntry {
    QUEUE_ENTRY link;
    uint8_t record[FRAME_FEC_STATUS_LENGTH];
};

CONTROL_STREAM_VARIANT g_variant;
CIPHER_CONTEXT* g_decryptContext = nullptr;
std::atomic<bool> g_stopping{false};
// ScRequestIdrFrame may come from the application's threads at any time, also before the first connection
// and while one stops, and the video stream's decode-unit completion requests IDR frames too: the event
// and the queues live as long as the process and are reset in place for each connection.
constinit PLT_EVENT g_idrEvent = lifetimeEvent();
constinit BLOCKING_QUEUE g_rfiQueue = lifetimeQueue();
constinit BLOCKING_QUEUE g_fecStatusQueue = lifetimeQueue();
std::atomic<uint32_t> g_lastGoodFrame{0};
LINK_QUALITY_WINDOW g_linkQuality;
bool g_invRefFramesStarted = false;

PLT_THREAD g_lossStatsThread;
PLT_THREAD g_reqIdrFrameThread;
PLT_THREAD g_invRefFramesThread;

int32_t typeOf(CONTROL_MESSAGE_KIND kind) {
    return g_variant.table->types[kind];
}

template <typename Entry> void freeChain(QUEUE_ENTRY* entry) {
    while (entry != nullptr) {
        QUEUE_ENTRY* next = entry->next;
        delete static_cast<Entry*>(entry->data);
        entry = next;
    }
}

void discardRfiRequests() {
    freeChain<RfiEntry>(flushQueue(&g_rfiQueue));
}

// Ends the connection's use of the two queues and frees what they still hold; they stay usable, shut down.
void closeQueues() {
    freeChain<FecStatusEntry>(closeQueue(&g_fecStatusQueue));
    freeChain<RfiEntry>(closeQueue(&g_rfiQueue));
}

// ---- Requests to the host ---------------------------------------------------------------------------

int sendStartA(uint8_t channel) {
    uint8_t payload[CONTROL_START_A_LENGTH];
    size_t length = buildStartAPayload(payload);
    return sendControlTransaction(static_cast<uint16_t>(typeOf(CONTROL_START_A)), payload, length, channel,
                                  PACKET_RELIABLE);
}

int sendStartB() {
    uint8_t payload[CONTROL_MAX_FIXED_PAYLOAD];
    size_t length = buildStartBPayload(g_variant, payload);
    return sendControlTransaction(static_cast<uint16_t>(typeOf(CONTROL_START_B)), payload, length,
                                  kStartChannel, PACKET_RELIABLE);
}

int sendInvalidateRefFrames(uint64_t firstFrame, uint64_t lastFrame) {
    uint8_t payload[CONTROL_INVALIDATE_REF_FRAMES_LENGTH];
    size_t length = buildInvalidateRefFramesPayload(firstFrame, lastFrame, payload);
    return sendControlTransaction(static_cast<uint16_t>(typeOf(CONTROL_INVALIDATE_REF_FRAMES)), payload,
                                  length, kFrameRequestChannel, PACKET_RELIABLE);
}

int sendIdrRequest() {
    if (g_variant.idrByStartA) {
        return sendStartA(kFrameRequestChannel);
    }
    uint64_t firstFrame;
    uint64_t lastFrame;
    idrRequestRange(g_linkQuality.lastSeenFrame.load(std::memory_order_relaxed), &firstFrame, &lastFrame);
    return sendInvalidateRefFrames(firstFrame, lastFrame);
}

// ---- Threads ------------------------------------------------------------------------------------------

// Extended hosts: every queued frame FEC status record, flushed with the last one. 0 or the error.
int sendQueuedFecStatus() {
    void* data;
    while (pollQueue(&g_fecStatusQueue, &data) == QUEUE_OK) {
        std::unique_ptr<FecStatusEntry> entry(static_cast<FecStatusEntry*>(data));
        bool more = queueCount(&g_fecStatusQueue) > 0;
        int error = sendControlMessage(CONTROL_TYPE_FRAME_FEC_STATUS, entry->record, FRAME_FEC_STATUS_LENGTH,
                                       kStatusChannel, PACKET_UNSEQUENCED, more);
        if (error != 0) {
            return error;
        }
    }
    return 0;
}

void lossStatsThread(void*) {
    while (!isThreadInterrupted(&g_lossStatsThread)) {
        uint8_t payload[CONTROL_MAX_FIXED_PAYLOAD];
        int error;
        int interval;
        if (g_variant.periodicStatus) {
            if (g_variant.extendedHost) {
                error = sendQueuedFecStatus();
                if (error != 0) {
                    coreLog("Loss Stats: Sending frame FEC status message failed: %d\n", error);
                    reportTermination(error);
                    return;
                }
            }
            size_t length = buildPeriodicStatusPayload(payload);
            error = sendControlMessage(CONTROL_TYPE_PERIODIC_STATUS, payload, length, kStatusChannel,
                                       PACKET_RELIABLE, false);
            interval = kPeriodicStatusIntervalMs;
        } else {
            size_t length = buildLossStatsPayload(g_lastGoodFrame.load(std::memory_order_relaxed), payload);
            error = sendControlNotice(static_cast<uint16_t>(typeOf(CONTROL_LOSS_STATS)), payload, length,
                                      kStatusChannel, 0, false);
            interval = kLossStatsIntervalMs;
        }
        if (error != 0) {
            coreLog("Loss Stats: Transaction failed: %d\n", error);
            reportTermination(error);
            return;
        }
        sleepInterruptible(&g_lossStatsThread, interval);
    }
}

void reqIdrFrameThread(void*) {
    for (;;) {
        waitEvent(&g_idrEvent);
        resetEvent(&g_idrEvent);
        if (g_stopping.load(std::memory_order_acquire)) {
            return;
        }
        // An IDR frame supersedes every pending invalidation.
        discardRfiRequests();
        int error = sendIdrRequest();
        if (error != 0) {
            coreLog("Request IDR Frame: Transaction failed: %d\n", error);
            reportTermination(error);
            return;
        }
        coreLog("IDR frame request sent\n");
    }
}

void sendLtrAck(uint32_t frameNumber) {
    uint8_t payload[CONTROL_LTR_ACK_LENGTH];
    size_t length = buildLtrAckPayload(frameNumber, payload);
    int error = sendControlNotice(CONTROL_TYPE_LTR_ACK, payload, length, kFrameRequestChannel,
                                  PACKET_RELIABLE, false);
    if (error != 0) {
        coreLog("LTR frame ACK: Transaction failed: %d\n", error);
        reportTermination(error);
    }
}

void invRefFramesThread(void*) {
    void* data;
    while (waitQueue(&g_rfiQueue, &data) == QUEUE_OK) {
        bool haveRange = false;
        uint32_t firstFrame = 0;
        uint32_t lastFrame = 0;
        do {
            std::unique_ptr<RfiEntry> entry(static_cast<RfiEntry*>(data));
            if (!entry->isRange) {
                sendLtrAck(entry->firstFrame);
                continue;
            }
            if (!haveRange) {
                firstFrame = entry->firstFrame;
                haveRange = true;
            }
            lastFrame = entry->lastFrame;
        } while (pollQueue(&g_rfiQueue, &data) == QUEUE_OK);

        if (!haveRange) {
            continue;
        }
        int error = sendInvalidateRefFrames(firstFrame, lastFrame);
        if (error != 0) {
            coreLog("Request Invalidate Reference Frames: Transaction failed: %d\n", error);
            reportTermination(error);
            return;
        }
        coreLog("Invalidate reference frame request sent (%d to %d)\n", static_cast<int>(firstFrame),
                static_cast<int>(lastFrame));
    }
}

// ---- Start and stop -----------------------------------------------------------------------------------

struct StartedThreads {
    bool receive = false;
    bool lossStats = false;
    bool reqIdrFrame = false;
    bool asyncCallbacks = false;
    bool invRefFrames = false;
};

// Ends the threads that run and closes the transport at once; for a start that failed.
void undoStart(const StartedThreads& started) {
    g_stopping.store(true, std::memory_order_release);
    setEvent(&g_idrEvent);
    shutDownAsyncCallbacks();
    shutdownQueue(&g_rfiQueue);
    interruptControlReceive();
    if (started.invRefFrames) {
        joinThread(&g_invRefFramesThread);
    }
    if (started.asyncCallbacks) {
        joinAsyncCallbackThread();
    }
    if (started.reqIdrFrame) {
        joinThread(&g_reqIdrFrameThread);
    }
    if (started.lossStats) {
        interruptThread(&g_lossStatsThread);
        joinThread(&g_lossStatsThread);
    }
    if (started.receive) {
        joinControlReceiveThread();
    }
    controlTransportClose(0);
}

// Hands a copy of model to the InvRefFrames thread; when memory runs out, or the queue is full (logging
// fullMessage) or closed, an IDR frame is asked for instead.
void queueRfiEntry(const RfiEntry& model, const char* fullMessage) {
    std::unique_ptr<RfiEntry> entry(new (std::nothrow) RfiEntry(model));
    if (!entry) {
        ScRequestIdrFrame();
        return;
    }
    int result = offerQueue(&g_rfiQueue, entry.get(), &entry->link);
    if (result != QUEUE_OK) {
        if (result == QUEUE_FULL) {
            coreLog("%s", fullMessage);
        }
        ScRequestIdrFrame();
        return;
    }
    entry.release();
}

} // namespace

int controlStreamInit() {
    g_variant = selectControlStreamVariant(connectionState.appVersion);
    g_stopping.store(false, std::memory_order_relaxed);
    g_lastGoodFrame.store(0, std::memory_order_relaxed);
    resetLinkQuality(&g_linkQuality);
    resetHdrModeState();
    g_invRefFramesStarted = false;

    resetEvent(&g_idrEvent);
    reopenQueue(&g_rfiQueue, kRfiQueueCapacity);
    reopenQueue(&g_fecStatusQueue, kFecStatusQueueCapacity);
    if (asyncCallbacksInit() != 0) {
        closeQueues();
        return -1;
    }
    g_decryptContext = createCipherContext();
    CONTROL_RECEIVE_CONTEXT receive{};
    receive.variant = g_variant;
    receive.ivForm = (connectionState.encryptionEnabled & ENCRYPTION_ENABLED_CONTROL)
                         ? CONTROL_IV_TAGGED
                         : CONTROL_IV_SEQUENCE_BYTE;
    receive.decryptContext = g_decryptContext;
    memcpy(receive.key, connectionState.settings.sessionAesKey, sizeof(receive.key));
    receive.lastSeenFrame = &g_linkQuality.lastSeenFrame;
    if (g_decryptContext == nullptr || controlTransportInit(receive) != 0) {
        destroyCipherContext(g_decryptContext);
        g_decryptContext = nullptr;
        asyncCallbacksCleanup();
        closeQueues();
        return -1;
    }
    return 0;
}

void controlStreamCleanup() {
    controlTransportCleanup();
    destroyCipherContext(g_decryptContext);
    g_decryptContext = nullptr;
    asyncCallbacksCleanup();
    closeQueues();
}

int controlStreamStart() {
    int error = controlTransportOpen();
    if (error != 0) {
        g_stopping.store(true, std::memory_order_release);
        return error;
    }

    StartedThreads started;
    if (startControlReceiveThread() != 0) {
        undoStart(started);
        return -1;
    }
    started.receive = true;

    error = sendStartA(kStartChannel);
    if (error != 0) {
        coreLog("Start A failed: %d\n", error);
        undoStart(started);
        return error;
    }
    error = sendStartB();
    if (error != 0) {
        coreLog("Start B failed: %d\n", error);
        undoStart(started);
        return error;
    }

    started.lossStats = createThread("LossStats", lossStatsThread, nullptr, &g_lossStatsThread) == 0;
    if (started.lossStats) {
        started.reqIdrFrame =
            createThread("ReqIdrFrame", reqIdrFrameThread, nullptr, &g_reqIdrFrameThread) == 0;
    }
    if (started.reqIdrFrame) {
        started.asyncCallbacks = startAsyncCallbackThread() == 0;
    }
    bool wantInvRefFrames = isRfiUsable();
    if (started.asyncCallbacks && wantInvRefFrames) {
        started.invRefFrames =
            createThread("InvRefFrames", invRefFramesThread, nullptr, &g_invRefFramesThread) == 0;
    }
    if (!started.asyncCallbacks || started.invRefFrames != wantInvRefFrames) {
        undoStart(started);
        return -1;
    }
    g_invRefFramesStarted = started.invRefFrames;
    return 0;
}

void controlStreamStop() {
    g_stopping.store(true, std::memory_order_release);
    shutdownQueue(&g_rfiQueue);
    shutdownQueue(&g_fecStatusQueue);
    drainAsyncCallbacks();
    setEvent(&g_idrEvent);
    interruptThread(&g_lossStatsThread);
    interruptControlReceive();

    joinThread(&g_lossStatsThread);
    joinThread(&g_reqIdrFrameThread);
    joinControlReceiveThread();
    joinAsyncCallbackThread();
    if (g_invRefFramesStarted) {
        joinThread(&g_invRefFramesThread);
    }
    controlTransportClose(controlStreamTimeouts.gracefulDisconnectMs);
}

// ---- Operations for the other streams ----------------------------------------------------------------

int sendInputPacketOnControlStream(const uint8_t* data, size_t length, uint8_t channelId,
                                   uint32_t packetFlags, bool moreData) {
    int32_t type = typeOf(CONTROL_INPUT_DATA);
    if (type == CONTROL_TYPE_NONE) {
        return -1;
    }
    return sendControlNotice(static_cast<uint16_t>(type), data, length, channelId, packetFlags, moreData) == 0
               ? 0
               : -1;
}

void flushControlStream() {
    flushControlTransport();
}

bool isControlStreamBusy() {
    return isControlTransportBusy();
}

void requestInvalidateReferenceFrames(uint32_t firstFrame, uint32_t lastFrame) {
    if (!isRfiUsable()) {
        ScRequestIdrFrame();
        return;
    }
    queueRfiEntry(RfiEntry{{}, firstFrame, lastFrame, true}, "RFI range list reached maximum size limit\n");
}

void notifyFrameCompleted(uint32_t frameNumber, bool ltrAckWanted) {
    countCompletedFrame(&g_linkQuality);
    g_lastGoodFrame.store(frameNumber, std::memory_order_relaxed);
    if (!ltrAckWanted || !g_variant.extendedHost || !isRfiUsable()) {
        return;
    }
    queueRfiEntry(RfiEntry{{}, frameNumber, 0, false},
                  "Couldn't queue LTR ACK because the list has reached maximum size limit\n");
}

void updateLinkQuality(uint32_t frameNumber) {
    int status = updateLinkQualityWindow(&g_linkQuality, frameNumber, clockMillis());
    if (status != LINK_QUALITY_UNCHANGED) {
        connectionState.callbacks.onLinkQuality(status);
    }
}

void queueFrameFecStatus(const uint8_t* record) {
    std::unique_ptr<FecStatusEntry> entry(new (std::nothrow) FecStatusEntry);
    if (!entry) {
        return;
    }
    memcpy(entry->record, record, FRAME_FEC_STATUS_LENGTH);
    if (offerQueue(&g_fecStatusQueue, entry.get(), &entry->link) == QUEUE_OK) {
        entry.release();
    }
}

bool isRfiUsable() {
    return connectionState.hostSupportsRfi && decoderSupportsRfiForFormat();
}

bool decoderSupportsRfiForFormat() {
    int format = connectionState.negotiatedVideoFormat;
    int capabilities = connectionState.videoCallbacks.capabilityFlags;
    return ((format & VFMT_MASK_H264) && (capabilities & CAPABILITY_RFI_H264)) ||
           ((format & VFMT_MASK_HEVC) && (capabilities & CAPABILITY_RFI_HEVC)) ||
           ((format & VFMT_MASK_AV1) && (capabilities & CAPABILITY_RFI_AV1));
}

// ---- Public operations ----------------------------------------------------------------------------------

void ScRequestIdrFrame() {
    discardRfiRequests();
    setEvent(&g_idrEvent);
}

uint32_t ScGetHostFeatureFlags() {
    return connectionState.hostFeatureFlags;
}
