/*
 * Gives each callback slot that a caller left null a handler that does nothing or returns success,
 * so the core can call through its tables without null checks. fillDefaultCallbacks is the one
 * place that pairs slots with handlers: it works on a caller's own table, and the make functions
 * run it over an empty one to build the shared defaults. ScStartConnection fills first and then
 * copies, taking a shared default table where the caller passed none.
 */
#include "DefaultCallbacks.h"

namespace {

// Parameter lists follow the slot types, so slots with the same signature share a handler:
// ignoreEvent serves onConnected and the start, stop and cleanup slots.
void ignoreStage(int) {}
void ignoreStageError(int, int) {}
void ignoreEvent() {}
void ignoreTermination(int) {}
void ignoreLog(const char*, ...) {}
void ignoreRumble(uint16_t, uint16_t, uint16_t) {}
void ignoreLinkQuality(int) {}
void ignoreHdrModeChange(bool) {}
void ignoreMotionReportRequest(uint16_t, uint8_t, uint16_t) {}
void ignoreControllerLed(uint16_t, uint8_t, uint8_t, uint8_t) {}
void ignoreAdaptiveTriggers(uint16_t, uint8_t, uint8_t, uint8_t, const uint8_t*, const uint8_t*) {}

int acceptVideoSetup(int, int, int, int, void*, int) {
    return 0;
}
int acceptDecodeUnit(VIDEO_DECODE_UNIT*) {
    return DECODE_STATUS_OK;
}
int acceptAudioSetup(int, const OPUS_STREAM_LAYOUT*, void*, int) {
    return 0;
}
void ignoreAudioPacket(const char*, int) {}

// Only a null slot is written, so a handler the caller supplied survives, and filling the same
// table twice changes nothing more.
template <typename Slot> void fillSlot(Slot& slot, Slot handler) {
    if (slot == nullptr) {
        slot = handler;
    }
}

CONNECTION_CALLBACKS makeDefaultConnectionCallbacks() {
    CONNECTION_CALLBACKS callbacks{};
    // The empty braces null every slot, so each one gets filled here; the null arguments skip the
    // other two tables.
    fillDefaultCallbacks(&callbacks, nullptr, nullptr);
    return callbacks;
}

VIDEO_DECODER_CALLBACKS makeDefaultVideoCallbacks() {
    VIDEO_DECODER_CALLBACKS callbacks{};
    fillDefaultCallbacks(nullptr, &callbacks, nullptr);
    return callbacks;
}

AUDIO_OUTPUT_CALLBACKS makeDefaultAudioCallbacks() {
    AUDIO_OUTPUT_CALLBACKS callbacks{};
    fillDefaultCallbacks(nullptr, nullptr, &callbacks);
    return callbacks;
}

} // namespace

// A slot added to one of the table types needs a line here, or it stays null in callers' tables
// and in the shared defaults alike.
void fillDefaultCallbacks(CONNECTION_CALLBACKS* connectionCallbacks, VIDEO_DECODER_CALLBACKS* videoCallbacks,
                          AUDIO_OUTPUT_CALLBACKS* audioCallbacks) {
    if (connectionCallbacks != nullptr) {
        CONNECTION_CALLBACKS& c = *connectionCallbacks;
        fillSlot<ConnStageBeginCallback>(c.onStageBegin, ignoreStage);
        fillSlot<ConnStageDoneCallback>(c.onStageDone, ignoreStage);
        fillSlot<ConnStageErrorCallback>(c.onStageError, ignoreStageError);
        fillSlot<ConnConnectedCallback>(c.onConnected, ignoreEvent);
        // copyCallbacks saves this slot after the fill, which lets deliverTermination call it
        // without a null check.
        fillSlot<ConnTerminatedCallback>(c.onTerminated, ignoreTermination);
        fillSlot<ConnLogCallback>(c.onLog, ignoreLog);
        fillSlot<ConnRumbleCallback>(c.onRumble, ignoreRumble);
        fillSlot<ConnLinkQualityCallback>(c.onLinkQuality, ignoreLinkQuality);
        fillSlot<ConnHdrModeChangeCallback>(c.onHdrModeChange, ignoreHdrModeChange);
        fillSlot<ConnTriggerRumbleCallback>(c.onTriggerRumble, ignoreRumble);
        fillSlot<ConnMotionReportRequestCallback>(c.onMotionReportRequest, ignoreMotionReportRequest);
        fillSlot<ConnControllerLedCallback>(c.onControllerLed, ignoreControllerLed);
        fillSlot<ConnAdaptiveTriggersCallback>(c.onAdaptiveTriggers, ignoreAdaptiveTriggers);
    }
    if (videoCallbacks != nullptr) {
        VIDEO_DECODER_CALLBACKS& v = *videoCallbacks;
        fillSlot<DecoderSetupCallback>(v.setup, acceptVideoSetup);
        fillSlot<DecoderStartCallback>(v.start, ignoreEvent);
        fillSlot<DecoderStopCallback>(v.stop, ignoreEvent);
        fillSlot<DecoderCleanupCallback>(v.cleanup, ignoreEvent);
        fillSlot<DecoderSubmitDecodeUnitCallback>(v.submitDecodeUnit, acceptDecodeUnit);
    }
    if (audioCallbacks != nullptr) {
        AUDIO_OUTPUT_CALLBACKS& a = *audioCallbacks;
        fillSlot<AudioSetupCallback>(a.setup, acceptAudioSetup);
        fillSlot<AudioStartCallback>(a.start, ignoreEvent);
        fillSlot<AudioStopCallback>(a.stop, ignoreEvent);
        fillSlot<AudioCleanupCallback>(a.cleanup, ignoreEvent);
        fillSlot<AudioSubmitPacketCallback>(a.submitAudioPacket, ignoreAudioPacket);
    }
}

const CONNECTION_CALLBACKS& defaultConnectionCallbacks() {
    // Built once, on the first call, and const: ScStartConnection puts connectionTerminated into
    // its own copy, so this table keeps ignoreTermination.
    static const CONNECTION_CALLBACKS callbacks = makeDefaultConnectionCallbacks();
    return callbacks;
}

const VIDEO_DECODER_CALLBACKS& defaultVideoCallbacks() {
    static const VIDEO_DECODER_CALLBACKS callbacks = makeDefaultVideoCallbacks();
    return callbacks;
}

const AUDIO_OUTPUT_CALLBACKS& defaultAudioCallbacks() {
    static const AUDIO_OUTPUT_CALLBACKS callbacks = makeDefaultAudioCallbacks();
    return callbacks;
}
