/*
 * Supplies callback tables whose functions log every call, so that a test can inspect what was
 * called, with which arguments and on which thread. Each callback packs its arguments into a
 * RecordedCall and passes it to the one process-wide recorder, which stores it, wakes waiting
 * tests and then runs the hook set for that slot. One mutex guards the log, the hooks and the
 * prepared results. As that state outlives a single test, reset has to run before a test that
 * expects an empty log.
 */
#include "CallbackRecorder.h"

#include <cstdarg>
#include <cstdio>

namespace twtest {

namespace {

// Has to run on the thread that made the callback, since it takes the name and id of the current
// thread. The name buffer starts zeroed, so it is a valid string even if the lookup fails.
RecordedCall makeCall(Slot slot, std::vector<int64_t> args = {}) {
    RecordedCall call;
    call.slot = slot;
    call.args = std::move(args);
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    call.threadName = name;
    call.threadId = pthread_self();
    return call;
}

// The callbacks are plain functions without a recorder argument, so they reach it through the
// singleton.
void recordCall(RecordedCall call) {
    CallbackRecorder::instance().record(std::move(call));
}

void onStageBegin(int stage) {
    recordCall(makeCall(Slot::StageBegin, {stage}));
}
void onStageDone(int stage) {
    recordCall(makeCall(Slot::StageDone, {stage}));
}
// Arguments are stored in parameter order: args[0] is the stage and args[1] the error.
void onStageError(int stage, int error) {
    recordCall(makeCall(Slot::StageError, {stage, error}));
}
void onConnected() {
    recordCall(makeCall(Slot::Connected));
}
void onTerminated(int error) {
    recordCall(makeCall(Slot::Terminated, {error}));
}

void onLog(const char* format, ...) {
    RecordedCall call = makeCall(Slot::Log);
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args just to measure the text, so the copy for the second one
    // has to be taken beforehand.
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        // vsnprintf also writes a terminator, so the buffer is one byte larger for the call and is
        // then cut back. "%d\n" with 42 measures 3, is printed into 4 bytes and is kept as 3. An
        // empty or failed format is recorded with empty text.
        call.text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(call.text.data(), call.text.size(), format, copy);
        call.text.resize(static_cast<size_t>(length));
    }
    va_end(copy);
    recordCall(std::move(call));
}

// The unsigned values are widened to int64_t, so 65535 is recorded as 65535 and not as -1.
void onRumble(uint16_t controller, uint16_t low, uint16_t high) {
    recordCall(makeCall(Slot::Rumble, {controller, low, high}));
}
void onLinkQuality(int status) {
    recordCall(makeCall(Slot::LinkQuality, {status}));
}
void onHdrModeChange(bool enabled) {
    recordCall(makeCall(Slot::HdrModeChange, {enabled ? 1 : 0}));
}
void onTriggerRumble(uint16_t controller, uint16_t left, uint16_t right) {
    recordCall(makeCall(Slot::TriggerRumble, {controller, left, right}));
}
void onMotionReportRequest(uint16_t controller, uint8_t motionType, uint16_t reportRateHz) {
    recordCall(makeCall(Slot::MotionReportRequest, {controller, motionType, reportRateHz}));
}
void onControllerLed(uint16_t controller, uint8_t red, uint8_t green, uint8_t blue) {
    recordCall(makeCall(Slot::ControllerLed, {controller, red, green, blue}));
}
void onAdaptiveTriggers(uint16_t controller, uint8_t eventFlags, uint8_t typeLeft, uint8_t typeRight,
                        const uint8_t* left, const uint8_t* right) {
    RecordedCall call = makeCall(Slot::AdaptiveTriggers, {controller, eventFlags, typeLeft, typeRight});
    // Both pointers must refer to at least 10 bytes. Bytes 0 to 9 of the record are the left
    // trigger's, 10 to 19 the right one's.
    call.bytes.assign(left, left + 10);
    call.bytes.insert(call.bytes.end(), right, right + 10);
    recordCall(std::move(call));
}

int videoSetup(int videoFormat, int width, int height, int fps, void* context, int flags) {
    RecordedCall call = makeCall(Slot::VideoSetup, {videoFormat, width, height, fps, flags});
    call.context = context;
    recordCall(std::move(call));
    // Read after recording, and so after the slot's hook has run: a hook that calls
    // setVideoSetupResult decides the result of this very call.
    return CallbackRecorder::instance().videoSetupResult();
}
void videoStart() {
    recordCall(makeCall(Slot::VideoStart));
}
void videoStop() {
    recordCall(makeCall(Slot::VideoStop));
}
void videoCleanup() {
    recordCall(makeCall(Slot::VideoCleanup));
}

int submitDecodeUnit(VIDEO_DECODE_UNIT* unit) {
    RecordedCall call = makeCall(Slot::SubmitDecodeUnit);
    // The header is copied, but its pointers belong to the caller. They are cleared so that a test
    // can't follow them after the unit is gone; the payload is copied separately below.
    call.unit.header = *unit;
    call.unit.header.bufferList = nullptr;
    for (void*& link : call.unit.header.queueLink) {
        link = nullptr;
    }
    // Flattens the buffer list into one byte string, with types and lengths alongside to find the
    // pieces again: with lengths 4 and 3, the second buffer starts at byte 4. An entry without
    // data still adds its type and length.
    for (const FRAME_BUFFER_ENTRY* entry = unit->bufferList; entry != nullptr; entry = entry->next) {
        call.unit.bufferTypes.push_back(entry->bufferType);
        call.unit.bufferLengths.push_back(entry->length);
        if (entry->length > 0) {
            const uint8_t* data = reinterpret_cast<const uint8_t*>(entry->data);
            call.unit.bytes.insert(call.unit.bytes.end(), data, data + entry->length);
        }
    }
    // Taken before the call is recorded, so statuses queued by a hook on this slot apply to later
    // units, not to this one. The setup callbacks work the other way round.
    int status = CallbackRecorder::instance().takeDecodeStatus();
    recordCall(std::move(call));
    return status;
}

int audioSetup(int audioConfiguration, const OPUS_STREAM_LAYOUT* layout, void* context, int flags) {
    RecordedCall call = makeCall(Slot::AudioSetup, {audioConfiguration, flags});
    call.context = context;
    // A null layout is accepted and leaves the record's own layout as it was constructed.
    if (layout != nullptr) {
        call.layout = *layout;
    }
    recordCall(std::move(call));
    return CallbackRecorder::instance().audioSetupResult();
}
void audioStart() {
    recordCall(makeCall(Slot::AudioStart));
}
void audioStop() {
    recordCall(makeCall(Slot::AudioStop));
}
void audioCleanup() {
    recordCall(makeCall(Slot::AudioCleanup));
}

void submitAudioPacket(const char* data, int length) {
    // args[1] is 1 for a null data pointer, which tells it apart from a packet that is merely
    // empty, as both leave bytes empty.
    RecordedCall call = makeCall(Slot::SubmitAudioPacket, {length, data == nullptr ? 1 : 0});
    if (data != nullptr && length > 0) {
        call.bytes.assign(data, data + length);
    }
    recordCall(std::move(call));
}

} // namespace

const char* slotName(Slot slot) {
    // Without a default label the compiler can warn when a new Slot has no name here. The "?" is
    // reached only by a value outside the cases.
    switch (slot) {
    case Slot::StageBegin:
        return "onStageBegin";
    case Slot::StageDone:
        return "onStageDone";
    case Slot::StageError:
        return "onStageError";
    case Slot::Connected:
        return "onConnected";
    case Slot::Terminated:
        return "onTerminated";
    case Slot::Log:
        return "onLog";
    case Slot::Rumble:
        return "onRumble";
    case Slot::LinkQuality:
        return "onLinkQuality";
    case Slot::HdrModeChange:
        return "onHdrModeChange";
    case Slot::TriggerRumble:
        return "onTriggerRumble";
    case Slot::MotionReportRequest:
        return "onMotionReportRequest";
    case Slot::ControllerLed:
        return "onControllerLed";
    case Slot::AdaptiveTriggers:
        return "onAdaptiveTriggers";
    case Slot::VideoSetup:
        return "video.setup";
    case Slot::VideoStart:
        return "video.start";
    case Slot::VideoStop:
        return "video.stop";
    case Slot::VideoCleanup:
        return "video.cleanup";
    case Slot::SubmitDecodeUnit:
        return "video.submitDecodeUnit";
    case Slot::AudioSetup:
        return "audio.setup";
    case Slot::AudioStart:
        return "audio.start";
    case Slot::AudioStop:
        return "audio.stop";
    case Slot::AudioCleanup:
        return "audio.cleanup";
    case Slot::SubmitAudioPacket:
        return "audio.submitAudioPacket";
    }
    return "?";
}

CallbackRecorder& CallbackRecorder::instance() {
    // Never destroyed: a detached "AsyncTerm" thread may record into it until the process ends.
    static CallbackRecorder* recorder = new CallbackRecorder;
    return *recorder;
}

// Drops hooks and queued statuses along with the calls, so hooks have to be set again afterwards.
// Threads still running can add calls to the fresh log, and a hook that record has already copied
// may still run.
void CallbackRecorder::reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
    m_hooks.clear();
    m_decodeStatuses.clear();
    m_videoSetupResult = 0;
    m_audioSetupResult = 0;
}

CONNECTION_CALLBACKS CallbackRecorder::connectionCallbacks() const {
    // The fields are filled by position, so this order has to follow the struct. Several callbacks
    // share a signature, onRumble and onTriggerRumble for instance, and swapping them would still
    // compile.
    return CONNECTION_CALLBACKS{onStageBegin,      onStageDone,           onStageError,
                                onConnected,       onTerminated,          onLog,
                                onRumble,          onLinkQuality,         onHdrModeChange,
                                onTriggerRumble,   onMotionReportRequest, onControllerLed,
                                onAdaptiveTriggers};
}

VIDEO_DECODER_CALLBACKS CallbackRecorder::videoCallbacks(int capabilityFlags) const {
    VIDEO_DECODER_CALLBACKS callbacks{videoSetup,   videoStart,       videoStop,
                                      videoCleanup, submitDecodeUnit, capabilityFlags};
    // With the pull capability the table offers no submit function, so no SubmitDecodeUnit call
    // can come through it.
    if (capabilityFlags & CAPABILITY_PULL_RENDERER) {
        callbacks.submitDecodeUnit = nullptr;
    }
    return callbacks;
}

AUDIO_OUTPUT_CALLBACKS CallbackRecorder::audioCallbacks(int capabilityFlags) const {
    return AUDIO_OUTPUT_CALLBACKS{audioSetup,   audioStart,        audioStop,
                                  audioCleanup, submitAudioPacket, capabilityFlags};
}

// The value stays in force for later setups until it is set again or reset puts it back to 0.
void CallbackRecorder::setVideoSetupResult(int result) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_videoSetupResult = result;
}

void CallbackRecorder::setAudioSetupResult(int result) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_audioSetupResult = result;
}

// Appends to the statuses still waiting. After queueing two, the first unit gets the first, the
// next unit the second, and further units DECODE_STATUS_OK.
void CallbackRecorder::queueDecodeStatuses(std::vector<int> statuses) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_decodeStatuses.insert(m_decodeStatuses.end(), statuses.begin(), statuses.end());
}

// Replaces an earlier hook of the slot; an empty function switches it off, because record tests
// the hook before calling it.
void CallbackRecorder::setHook(Slot slot, Hook hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hooks[slot] = std::move(hook);
}

// Returns a copy, so the caller can walk it without the lock while other threads go on recording.
std::vector<RecordedCall> CallbackRecorder::calls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

std::vector<RecordedCall> CallbackRecorder::calls(Slot slot) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<RecordedCall> matching;
    for (const RecordedCall& call : m_calls) {
        if (call.slot == slot) {
            matching.push_back(call);
        }
    }
    return matching;
}

size_t CallbackRecorder::count(Slot slot) const {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t n = 0;
    for (const RecordedCall& call : m_calls) {
        n += call.slot == slot ? 1 : 0;
    }
    return n;
}

// Leaves out log calls, so a test can compare the order of the other callbacks without depending
// on when messages are logged.
std::vector<Slot> CallbackRecorder::sequence() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Slot> slots;
    for (const RecordedCall& call : m_calls) {
        if (call.slot != Slot::Log) {
            slots.push_back(call.slot);
        }
    }
    return slots;
}

// Joins the text of all log calls before splitting it, because a message may arrive in pieces: "a"
// followed by "b\n" gives the single line "ab". Only the joining needs the lock.
std::vector<std::string> CallbackRecorder::logLines() const {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const RecordedCall& call : m_calls) {
            if (call.slot == Slot::Log) {
                text += call.text;
            }
        }
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Keeps a last line that has no newline yet: "one\ntwo" gives two lines, "one\n" just one.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// Counts from the last reset, not from the start of the wait, so calls already recorded are
// included and n = 0 succeeds at once.
bool CallbackRecorder::waitForCount(Slot slot, size_t n, std::chrono::milliseconds timeout) const {
    return waitUntil(
        [slot, n](const std::vector<RecordedCall>& calls) {
            size_t seen = 0;
            for (const RecordedCall& call : calls) {
                seen += call.slot == slot ? 1 : 0;
            }
            return seen >= n;
        },
        timeout);
}

// The predicate runs with m_lock held and the mutex isn't recursive, so it must work on the vector
// it is given; calling count() or calls() from it would deadlock. It is tested before the first
// wait and once more at the timeout, and that last answer is returned.
bool CallbackRecorder::waitUntil(const std::function<bool(const std::vector<RecordedCall>&)>& predicate,
                                 std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return predicate(m_calls); });
}

// The hook is copied under the lock but called after its release, so it may use the recorder
// itself, even to replace hooks. The call is stored first, so the hook finds it in the log.
// Waiting tests are woken before the hook runs and can't assume that it has finished. The hook
// runs on the callback's own thread and holds that thread up until it returns.
void CallbackRecorder::record(RecordedCall call) {
    Hook hook;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_hooks.find(call.slot);
        if (found != m_hooks.end()) {
            hook = found->second;
        }
        m_calls.push_back(call);
    }
    m_changed.notify_all();
    if (hook) {
        hook(call);
    }
}

int CallbackRecorder::videoSetupResult() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_videoSetupResult;
}

int CallbackRecorder::audioSetupResult() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_audioSetupResult;
}

// Removes the status it returns, so each queued one serves a single unit. An empty queue means
// success.
int CallbackRecorder::takeDecodeStatus() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_decodeStatuses.empty()) {
        return DECODE_STATUS_OK;
    }
    int status = m_decodeStatuses.front();
    m_decodeStatuses.pop_front();
    return status;
}

} // namespace twtest
