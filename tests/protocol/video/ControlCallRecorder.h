// A link seam in front of the control stream's operations that the video receive side calls: the test
// program is linked with --wrap for each of them, so every call from the video code lands here and is
// recorded. With forwarding on, the call also goes on to the real control stream (for tests that run
// against the test host's control side).
//
// The video code runs its calls on one thread at a time, but tests read from another: the recorder is
// locked.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace twtest {

struct ControlCall {
    enum Kind { IdrRequest, Invalidate, FrameCompleted, LinkQuality, FecStatus };
    Kind kind = IdrRequest;
    uint32_t first = 0;          // Invalidate: first frame; FrameCompleted, LinkQuality: the frame
    uint32_t last = 0;           // Invalidate: last frame
    bool ltrAck = false;         // FrameCompleted
    std::vector<uint8_t> record; // FecStatus: the 21 bytes

    bool operator==(const ControlCall&) const = default;
};

std::string describe(const ControlCall& call);
// For GoogleTest's messages.
void PrintTo(const ControlCall& call, std::ostream* out);

class ControlCallRecorder {
  public:
    // Forgets every call and turns forwarding off.
    static void reset();
    static void setForwarding(bool forward);

    static std::vector<ControlCall> calls();
    static std::vector<ControlCall> calls(ControlCall::Kind kind);
    static size_t count(ControlCall::Kind kind);
    // The IDR and invalidation requests, in order.
    static std::vector<ControlCall> requests();
};

ControlCall controlCall(ControlCall::Kind kind);
ControlCall idrRequest();
ControlCall invalidate(uint32_t first, uint32_t last);

} // namespace twtest
