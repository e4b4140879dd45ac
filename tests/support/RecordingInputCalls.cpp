/*
 * Stands in for the core's input functions with a table of lambdas that each pass their arguments
 * to record(). That function appends to one global list under g_lock and signals g_changed, on
 * which the waiting functions sleep. A test can also park one call inside record(): holdNext()
 * arms it, waitUntilHeld() sees it arrive and release() lets it finish. The state is global
 * because the table holds plain functions that carry no object.
 */
#include "RecordingInputCalls.h"

#include "InputCoreCalls.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace twtest {

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<InputCall> g_calls;
std::atomic<uint32_t> g_featureFlags{0};
std::string g_holdName;
bool g_holding = false;

int record(const char* name, std::vector<double> args, std::string text = {}) {
    {
        std::unique_lock<std::mutex> guard(g_lock);
        // Clearing the name makes the hold apply to one call only; a second call with the same
        // name passes. The notification wakes waitUntilHeld(), and the wait gives up g_lock, so
        // other threads can go on recording meanwhile. A held call therefore lands in the list
        // after calls that were made later but not held.
        if (!g_holdName.empty() && g_holdName == name) {
            g_holdName.clear();
            g_holding = true;
            g_changed.notify_all();
            g_changed.wait(guard, [] { return !g_holding; });
        }
        g_calls.push_back(InputCall{name, std::move(args), std::move(text), std::this_thread::get_id()});
    }
    g_changed.notify_all();
    return 0;
}

// The entries are matched to the table's fields by position, so their order must follow
// InputCoreCalls. The compiler would not notice if "scroll" and "hScroll" changed places, since
// both take one int8_t.
const InputCoreCalls kRecording = {
    [](int16_t keyCode, uint8_t action, uint8_t modifiers, uint8_t flags) {
        return record("keyboard", {double(keyCode), double(action), double(modifiers), double(flags)});
    },
    [](const char* text, int length) {
        // The length is passed on explicitly, so the text needs no terminating zero and may
        // contain one.
        return record("text", {double(length)}, std::string(text, size_t(length)));
    },
    [](uint8_t action, uint8_t button) {
        return record("button", {double(action), double(button)});
    },
    [](int16_t dx, int16_t dy) {
        return record("move", {double(dx), double(dy)});
    },
    [](int16_t x, int16_t y, int16_t w, int16_t h) {
        return record("position", {double(x), double(y), double(w), double(h)});
    },
    [](int8_t notches) { return record("scroll", {double(notches)}); },
    [](int16_t amount) { return record("highResScroll", {double(amount)}); },
    [](int8_t notches) { return record("hScroll", {double(notches)}); },
    [](int16_t amount) { return record("highResHScroll", {double(amount)}); },
    [](uint8_t type, uint32_t pointerId, float x, float y, float pressure, float major, float minor,
       uint16_t rotation) {
        return record("touch",
                      {double(type), double(pointerId), x, y, pressure, major, minor, double(rotation)});
    },
    [](uint8_t type, uint8_t tool, uint8_t buttons, float x, float y, float pressure, float major,
       float minor, uint16_t rotation, uint8_t tilt) {
        return record("pen", {double(type), double(tool), double(buttons), x, y, pressure, major, minor,
                              double(rotation), double(tilt)});
    },
    [](uint8_t number, uint16_t mask, uint8_t type, uint32_t buttons, uint16_t capabilities) {
        return record("arrival",
                      {double(number), double(mask), double(type), double(buttons), double(capabilities)});
    },
    [](int16_t number, int16_t mask, int buttons, uint8_t lt, uint8_t rt, int16_t lsX, int16_t lsY,
       int16_t rsX, int16_t rsY) {
        return record("state", {double(number), double(mask), double(buttons), double(lt), double(rt),
                                double(lsX), double(lsY), double(rsX), double(rsY)});
    },
    [](uint8_t number, uint8_t state, uint8_t percentage) {
        return record("battery", {double(number), double(state), double(percentage)});
    },
    [](uint8_t number, uint8_t type, float x, float y, float z) {
        return record("motion", {double(number), double(type), x, y, z});
    },
    [](uint8_t number, uint8_t type, uint8_t touchpad, uint32_t pointerId, float x, float y, float pressure) {
        return record("controllerTouch",
                      {double(number), double(type), double(touchpad), double(pointerId), x, y, pressure});
    },
    []() { return g_featureFlags.load(); },
};

} // namespace

RecordingInputCalls::RecordingInputCalls() {
    // The record outlives each recorder object, so the calls and flags of an earlier test are
    // dropped before the table is installed.
    clear();
    g_featureFlags = 0;
    InputCore::setCalls(&kRecording);
}

RecordingInputCalls::~RecordingInputCalls() {
    InputCore::setCalls(nullptr);
}

void RecordingInputCalls::setHostFeatureFlags(uint32_t flags) {
    g_featureFlags = flags;
}

std::vector<InputCall> RecordingInputCalls::calls() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_calls;
}

std::vector<InputCall> RecordingInputCalls::calls(const std::string& name) {
    std::vector<InputCall> matching;
    // calls() returns a copy, so moving entries out of it leaves the global record whole.
    for (InputCall& call : calls()) {
        if (call.name == name) {
            matching.push_back(std::move(call));
        }
    }
    return matching;
}

void RecordingInputCalls::clear() {
    std::lock_guard<std::mutex> guard(g_lock);
    // Only the recorded calls go; an armed hold and the feature flags stay as they are.
    g_calls.clear();
}

void RecordingInputCalls::holdNext(const std::string& name) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_holdName = name;
}

bool RecordingInputCalls::waitUntilHeld(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(g_lock);
    // g_holding stays true until release(), so a call that was parked before this wait began is
    // still noticed.
    return g_changed.wait_for(guard, timeout, [] { return g_holding; });
}

void RecordingInputCalls::release() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_holding = false;
        // Dropping the name as well cancels a hold that no call has reached yet.
        g_holdName.clear();
    }
    g_changed.notify_all();
}

bool RecordingInputCalls::waitFor(const std::function<bool(const std::vector<InputCall>&)>& predicate,
                                  std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(g_lock);
    // The predicate runs with g_lock held, so it must look only at the list it is given; calling
    // calls() or clear() from it would deadlock.
    return g_changed.wait_for(guard, timeout, [&] { return predicate(g_calls); });
}

} // namespace twtest
