// A recording double of the streaming session: the three callback tables that the session hands to the
// core, with every slot recording its call (arguments, copied data, thread name and id). Setup results
// and decode statuses are programmable, and a hook per slot lets a test act inside a callback.
//
// The tables carry no context pointer, so the recorder is one process-wide instance; call reset() at
// the start of every test. Thread-safe: the core calls the slots from its own threads.
#pragma once

#include "StreamCore.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace twtest {

enum class Slot {
    StageBegin,
    StageDone,
    StageError,
    Connected,
    Terminated,
    Log,
    Rumble,
    LinkQuality,
    HdrModeChange,
    TriggerRumble,
    MotionReportRequest,
    ControllerLed,
    AdaptiveTriggers,
    VideoSetup,
    VideoStart,
    VideoStop,
    VideoCleanup,
    SubmitDecodeUnit,
    AudioSetup,
    AudioStart,
    AudioStop,
    AudioCleanup,
    SubmitAudioPacket,
};

const char* slotName(Slot slot);

struct DecodeUnitCopy {
    VIDEO_DECODE_UNIT header{}; // the unit's fields; bufferList and queueLink are cleared
    std::vector<uint32_t> bufferTypes;
    std::vector<int32_t> bufferLengths;
    std::vector<uint8_t> bytes; // all buffers, in list order
};

struct RecordedCall {
    Slot slot;
    // Integer arguments in the slot's order (stage, error, controller, ...). SubmitAudioPacket records
    // {length, data == null}; setups record their integers and keep the context in context.
    std::vector<int64_t> args;
    std::string text;            // Log: the formatted message
    std::vector<uint8_t> bytes;  // SubmitAudioPacket: the packet; AdaptiveTriggers: left then right (20)
    void* context = nullptr;     // VideoSetup / AudioSetup
    OPUS_STREAM_LAYOUT layout{}; // AudioSetup
    DecodeUnitCopy unit;         // SubmitDecodeUnit
    std::string threadName;
    pthread_t threadId{};
};

class CallbackRecorder {
  public:
    using Hook = std::function<void(const RecordedCall&)>;
    static constexpr std::chrono::milliseconds kDefaultWait{10000};

    static CallbackRecorder& instance();

    // Forgets every call, result, status and hook.
    void reset();

    // Tables whose every slot records into this recorder.
    CONNECTION_CALLBACKS connectionCallbacks() const;
    VIDEO_DECODER_CALLBACKS videoCallbacks(int capabilityFlags = 0) const;
    AUDIO_OUTPUT_CALLBACKS audioCallbacks(int capabilityFlags = 0) const;

    void setVideoSetupResult(int result);
    void setAudioSetupResult(int result);
    // Statuses returned by submitDecodeUnit in order; once used up, DECODE_STATUS_OK.
    void queueDecodeStatuses(std::vector<int> statuses);
    // Runs on the calling thread right after the call was recorded, outside the recorder's lock.
    void setHook(Slot slot, Hook hook);

    std::vector<RecordedCall> calls() const;
    std::vector<RecordedCall> calls(Slot slot) const;
    size_t count(Slot slot) const;
    // Every slot called, in order, leaving out Log.
    std::vector<Slot> sequence() const;
    // All log messages joined, split into lines at "\n" (a message without one joins the next).
    std::vector<std::string> logLines() const;

    // Wait until the slot has been called at least n times; false on time-out.
    bool waitForCount(Slot slot, size_t n, std::chrono::milliseconds timeout = kDefaultWait) const;
    // Wait until the predicate over all calls so far holds; false on time-out.
    bool waitUntil(const std::function<bool(const std::vector<RecordedCall>&)>& predicate,
                   std::chrono::milliseconds timeout = kDefaultWait) const;

    // Used by the slots.
    void record(RecordedCall call);
    int videoSetupResult() const;
    int audioSetupResult() const;
    int takeDecodeStatus();

  private:
    CallbackRecorder() = default;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<RecordedCall> m_calls;
    std::map<Slot, Hook> m_hooks;
    std::deque<int> m_decodeStatuses;
    int m_videoSetupResult = 0;
    int m_audioSetupResult = 0;
};

} // namespace twtest
