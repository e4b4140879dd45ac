// A recording double of the streaming core's input calls, installed in the input translator's table of
// core calls: every call with its arguments (each converted to double, so that int16 key codes keep
// their sign and floats their value), its text for ScQueueUtf8Text, and the calling thread. The host's
// feature flags are what the test sets. One process-wide record; thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <cstdint>

namespace twtest {

struct InputCall {
    std::string name; // "keyboard", "text", "button", "move", "position", "scroll", "highResScroll",
                      // "hScroll", "highResHScroll", "touch", "pen", "arrival", "state", "battery",
                      // "motion", "controllerTouch"
    std::vector<double> args;
    std::string text;
    std::thread::id thread;
};

class RecordingInputCalls {
  public:
    // Installs the recorder in the translator's table and clears the record; the destructor restores
    // the core's functions.
    RecordingInputCalls();
    ~RecordingInputCalls();
    RecordingInputCalls(const RecordingInputCalls&) = delete;
    RecordingInputCalls& operator=(const RecordingInputCalls&) = delete;

    static void setHostFeatureFlags(uint32_t flags);
    static std::vector<InputCall> calls();
    // The calls with that name.
    static std::vector<InputCall> calls(const std::string& name);
    static void clear();
    // Waits until the predicate holds over the record (checked after each call); false on time-out.
    // The next call with that name blocks (before it is recorded) until release(); waitUntilHeld()
    // returns once a call is blocked there.
    static void holdNext(const std::string& name);
    static bool waitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    static void release();
    static bool waitFor(const std::function<bool(const std::vector<InputCall>&)>& predicate,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

} // namespace twtest
