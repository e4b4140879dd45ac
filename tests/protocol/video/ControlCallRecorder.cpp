/*
 * Each __wrap_ function packs its arguments into a ControlCall and hands it to record(), which
 * appends it to one process-wide list and answers whether the matching __real_ function should run
 * too. The recorder's queries work on copies of that list, and the free builder functions make
 * values to compare them with. List and forwarding flag last as long as the process, so calls from
 * an earlier test remain until reset().
 */
#include "ControlCallRecorder.h"

#include <cstdio>
#include <mutex>

namespace twtest {

namespace {

std::mutex g_lock;
std::vector<ControlCall> g_calls;
bool g_forward = false;

// Returns the forwarding flag as it stood when the call was stored. The lock is released on
// return, before the wrapper runs the real operation, so a real operation that calls another
// wrapped one does not deadlock on this non-recursive mutex.
bool record(ControlCall call) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls.push_back(std::move(call));
    return g_forward;
}

} // namespace

std::string describe(const ControlCall& call) {
    char text[96];
    switch (call.kind) {
    case ControlCall::IdrRequest:
        return "IDR request";
    case ControlCall::Invalidate:
        snprintf(text, sizeof(text), "invalidate %u to %u", call.first, call.last);
        return text;
    case ControlCall::FrameCompleted:
        snprintf(text, sizeof(text), "frame %u completed%s", call.first, call.ltrAck ? " (LTR ack)" : "");
        return text;
    case ControlCall::LinkQuality:
        snprintf(text, sizeof(text), "link quality at frame %u", call.first);
        return text;
    case ControlCall::FecStatus:
        return "FEC status";
    }
    return "?";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ControlCall.
void PrintTo(const ControlCall& call, std::ostream* out) {
    *out << describe(call);
}

void ControlCallRecorder::reset() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls.clear();
    g_forward = false;
}

void ControlCallRecorder::setForwarding(bool forward) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_forward = forward;
}

std::vector<ControlCall> ControlCallRecorder::calls() {
    std::lock_guard<std::mutex> guard(g_lock);
    // Copied under the lock, so the caller can walk the result while other threads go on
    // recording.
    return g_calls;
}

std::vector<ControlCall> ControlCallRecorder::calls(ControlCall::Kind kind) {
    std::vector<ControlCall> out;
    // calls() takes the lock itself; holding g_lock here as well would deadlock.
    for (const auto& call : calls()) {
        if (call.kind == kind) {
            out.push_back(call);
        }
    }
    return out;
}

size_t ControlCallRecorder::count(ControlCall::Kind kind) {
    return calls(kind).size();
}

// One pass over the list keeps the order between the two kinds, which joining two calls(kind)
// results would lose.
std::vector<ControlCall> ControlCallRecorder::requests() {
    std::vector<ControlCall> out;
    for (const auto& call : calls()) {
        if (call.kind == ControlCall::IdrRequest || call.kind == ControlCall::Invalidate) {
            out.push_back(call);
        }
    }
    return out;
}

// Fields that a kind does not use keep their defaults, so operator== can compare whole calls.
ControlCall controlCall(ControlCall::Kind kind) {
    ControlCall call;
    call.kind = kind;
    return call;
}

ControlCall idrRequest() {
    return twtest::controlCall(ControlCall::IdrRequest);
}

ControlCall invalidate(uint32_t first, uint32_t last) {
    ControlCall call = twtest::controlCall(ControlCall::Invalidate);
    call.first = first;
    call.last = last;
    return call;
}

} // namespace twtest

using twtest::ControlCall;

// The wrapped operations, by their linker names (the C++ ones mangled).
extern "C" {
void __real_ScRequestIdrFrame();
// The mangled name encodes the function's name and parameter types (jj is two unsigned ints), so a
// changed signature needs a new name here, in the wrapper and in the linker's --wrap option.
void __real__Z32requestInvalidateReferenceFramesjj(uint32_t firstFrame, uint32_t lastFrame);
void __real__Z20notifyFrameCompletedjb(uint32_t frameNumber, bool ltrAckWanted);
void __real__Z17updateLinkQualityj(uint32_t frameNumber);
void __real__Z19queueFrameFecStatusPKh(const uint8_t* record);

void __wrap_ScRequestIdrFrame() {
    if (twtest::record(twtest::controlCall(ControlCall::IdrRequest))) {
        __real_ScRequestIdrFrame();
    }
}

void __wrap__Z32requestInvalidateReferenceFramesjj(uint32_t firstFrame, uint32_t lastFrame) {
    if (twtest::record(twtest::invalidate(firstFrame, lastFrame))) {
        __real__Z32requestInvalidateReferenceFramesjj(firstFrame, lastFrame);
    }
}

void __wrap__Z20notifyFrameCompletedjb(uint32_t frameNumber, bool ltrAckWanted) {
    ControlCall call = twtest::controlCall(ControlCall::FrameCompleted);
    call.first = frameNumber;
    call.ltrAck = ltrAckWanted;
    if (twtest::record(call)) {
        __real__Z20notifyFrameCompletedjb(frameNumber, ltrAckWanted);
    }
}

void __wrap__Z17updateLinkQualityj(uint32_t frameNumber) {
    ControlCall call = twtest::controlCall(ControlCall::LinkQuality);
    call.first = frameNumber;
    if (twtest::record(call)) {
        __real__Z17updateLinkQualityj(frameNumber);
    }
}

void __wrap__Z19queueFrameFecStatusPKh(const uint8_t* record) {
    ControlCall call = twtest::controlCall(ControlCall::FecStatus);
    // Copies the bytes, so the stored call does not depend on the caller's buffer; record must
    // point to at least 21 readable bytes.
    call.record.assign(record, record + 21);
    if (twtest::record(call)) {
        __real__Z19queueFrameFecStatusPKh(record);
    }
}
}
