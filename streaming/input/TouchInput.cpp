// Touch and pen: native touch and pen events for hosts that take them, a one-finger absolute mouse for
// hosts that do not, and the trackpad mode with its taps and long presses.
#include "InputTranslator.h"

#include "InputCoreCalls.h"
#include "InputTimers.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr Uint32 kLongPressMs = 650;
constexpr Uint32 kTapMs = 250;
constexpr Uint32 kClickMs = 100;
// Finger coordinates are fractions of the window, so this allows 1% of its width or height: about
// 19 pixels across a window 1920 wide.
constexpr float kMoveTolerance = 0.01f;
constexpr float kDoubleTapTolerance = 0.025f;

// SDL names touch devices by index while events carry an id, so the index is searched for first.
// The result is null when the device is no longer listed.
const char* sdlTouchDeviceName(SDL_TouchID touchId) {
    for (int i = 0; i < SDL_GetNumTouchDevices(); ++i) {
        if (SDL_GetTouchDevice(i) == touchId) {
            return SDL_GetTouchName(i);
        }
    }
    return nullptr;
}

const InputTranslator::TouchDeviceQueries kSdlQueries = {
    SDL_GetTouchDeviceType,
    sdlTouchDeviceName,
    SDL_GetNumTouchFingers,
    SDL_GetTouchFinger,
};

// Shared by all translators in the process; the handlers below ask about devices and fingers
// through this table.
InputTranslator::TouchDeviceQueries g_queries = kSdlQueries;

float distance(const SDL_TouchFingerEvent& a, const SDL_TouchFingerEvent& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

void sendButton(uint8_t action, uint8_t button) {
    InputCore::calls().queueMouseButton(action, button);
}

} // namespace

void InputTranslator::setTouchDeviceQueries(const TouchDeviceQueries* queries) {
    // The table is copied, so the caller's need not outlive the call. Null restores SDL's own
    // functions.
    g_queries = queries != nullptr ? *queries : kSdlQueries;
}

// Makes a 32-bit pointer id from SDL's signed 64-bit finger id. Ids that fit are kept; negative or
// larger ones are reduced to a checksum of their bytes. The same finger gives the same result each
// time, so its down, move and up events stay together.
uint32_t InputTranslator::touchPointerId(SDL_FingerID fingerId) {
    if (fingerId >= 0 && static_cast<uint64_t>(fingerId) <= 0xFFFFFFFFu) {
        return static_cast<uint32_t>(fingerId);
    }
    return qChecksum(QByteArrayView(reinterpret_cast<const char*>(&fingerId), sizeof fingerId));
}

// An id of 0 means no timer. The caller's variable is cleared too, so a repeated call does
// nothing.
void InputTranslator::removeTimer(SDL_TimerID& timer) {
    if (timer != 0) {
        SDL_RemoveTimer(timer);
        timer = 0;
    }
}

void InputTranslator::replaceTimer(SDL_TimerID& timer, Uint32 ms, SDL_TimerCallback callback, int tag) {
    removeTimer(timer);
    // SDL_AddTimer returns 0 on failure, which reads as no timer, so removeTimer needs no special
    // case. The tag selects the case in timerBody.
    timer = SDL_AddTimer(ms, callback, InputTimers::param(timerSerial, tag));
}

void InputTranslator::handleTouchFingerEvent(SDL_TouchFingerEvent* event) {
    // Only touchscreens count here. Devices that report fingers without a matching screen
    // position, such as trackpads, are ignored.
    if (g_queries.deviceType(event->touchId) != SDL_TOUCH_DEVICE_DIRECT) {
        return;
    }
    if (absoluteTouchMode) {
        handleAbsoluteFingerEvent(event);
    } else {
        handleRelativeFingerEvent(event);
    }
}

// Turns a finger position, a fraction of the window, into a fraction of the video. In a window
// 1920 wide with the video at 240 and 1440 wide, x 0.25 is pixel 480, then 240 inside the video,
// and 240/1440 is about 0.167. Fingers on the bars are moved to the nearest edge.
void InputTranslator::handleAbsoluteFingerEvent(SDL_TouchFingerEvent* event) {
    int windowWidth = 0;
    int windowHeight = 0;
    if (window != nullptr) {
        SDL_GetWindowSize(window, &windowWidth, &windowHeight);
    }
    SDL_Rect rect;
    videoRect(rect, windowWidth, windowHeight);
    // Without a window, or with an empty one, there is no video to touch, and the divisions below
    // would be by zero.
    if (rect.w <= 0 || rect.h <= 0) {
        return;
    }
    const int px = std::clamp(static_cast<int>(windowWidth * event->x), rect.x, rect.x + rect.w) - rect.x;
    const int py = std::clamp(static_cast<int>(windowHeight * event->y), rect.y, rect.y + rect.h) - rect.y;
    const float x = static_cast<float>(px) / static_cast<float>(rect.w);
    const float y = static_cast<float>(py) / static_cast<float>(rect.h);

    uint8_t eventType;
    switch (event->type) {
    case SDL_FINGERDOWN:
        eventType = TOUCH_EVENT_DOWN;
        break;
    case SDL_FINGERUP:
        eventType = TOUCH_EVENT_UP;
        break;
    case SDL_FINGERMOTION:
        eventType = TOUCH_EVENT_MOVE;
        break;
    default:
        return;
    }
    const uint32_t pointerId = touchPointerId(event->fingerId);

    // A host without native pen and touch support gets the finger as a mouse. The untouched event
    // is passed on, because the emulation needs its timestamp and finger id.
    if ((InputCore::calls().getHostFeatureFlags() & HOST_FEATURE_PEN_TOUCH) == 0) {
        emulateAbsoluteFingerEvent(event);
        return;
    }

    const char* name = g_queries.deviceName(event->touchId);
    if (name != nullptr && std::strcmp(name, "pen") == 0) {
        InputCore::calls().queuePenEvent(eventType, TOOL_TYPE_PEN, 0, x, y, event->pressure, 0.0f, 0.0f,
                                         0xFFFF, 0xFF);
    } else {
        InputCore::calls().queueTouchEvent(eventType, pointerId, x, y, event->pressure, 0.0f, 0.0f, 0xFFFF);
    }

    if (!touchFeedbackDisabled) {
        disableTouchFeedback();
    }
}

void InputTranslator::disableTouchFeedback() {
    // Only Windows draws touch and pen feedback over a window (switched off there with
    // SetWindowFeedbackSetting); X11 and Wayland windows have nothing to switch off.
    touchFeedbackDisabled = true;
}

// Plays one finger as the left button at its position; holding it still turns the press into the
// right button through the timer.
void InputTranslator::emulateAbsoluteFingerEvent(SDL_TouchFingerEvent* event) {
    if (event->type == SDL_FINGERDOWN) {
        // A finger that lands while another is down does not start a press. Its later events fail
        // the id test below, because lastTouchDown still names the first finger.
        if (g_queries.fingerCount(event->touchId) != 1) {
            return;
        }
    } else if (event->fingerId != lastTouchDown.fingerId) {
        return;
    }

    // Once the finger has moved too far the long press is off for this touch; coming back does not
    // arm it again.
    if (distance(*event, lastTouchDown) > kMoveTolerance) {
        removeTimer(longPressTimer);
    }

    // The second tap of a pair skips the position update, so both clicks land on the same host
    // pixel even if the finger came down slightly beside it. A release at 1000 ms and a touch at
    // 1200 ms are 200 ms apart, within the limit of 250.
    const bool doubleTap = event->type == SDL_FINGERDOWN &&
                           event->timestamp - lastTouchUp.timestamp <= kTapMs &&
                           distance(*event, lastTouchUp) <= kDoubleTapTolerance;
    if (!doubleTap) {
        int windowWidth = 0;
        int windowHeight = 0;
        if (window != nullptr) {
            SDL_GetWindowSize(window, &windowWidth, &windowHeight);
        }
        SDL_Rect rect;
        videoRect(rect, windowWidth, windowHeight);
        const int x = std::clamp(static_cast<int>(windowWidth * event->x), rect.x, rect.x + rect.w) - rect.x;
        const int y = std::clamp(static_cast<int>(windowHeight * event->y), rect.y, rect.y + rect.h) - rect.y;
        InputCore::calls().queueMousePosition(static_cast<int16_t>(x), static_cast<int16_t>(y),
                                              static_cast<int16_t>(rect.w), static_cast<int16_t>(rect.h));
    }

    if (event->type == SDL_FINGERDOWN) {
        lastTouchDown = *event;
        replaceTimer(longPressTimer, kLongPressMs, longPressTimerCallback, TAG_LONG_PRESS);
        // Sent after the position above, so the press lands under the finger.
        sendButton(BUTTON_ACTION_PRESS, BUTTON_LEFT);
    } else if (event->type == SDL_FINGERUP) {
        lastTouchUp = *event;
        removeTimer(longPressTimer);
        // The timer thread may already have swapped left for right, so both are released without
        // asking which one is held.
        sendButton(BUTTON_ACTION_RELEASE, BUTTON_LEFT);
        sendButton(BUTTON_ACTION_RELEASE, BUTTON_RIGHT);
    }
}

// Plays the screen as a trackpad: the first finger moves the pointer, a short tap is a left click,
// a two-finger tap a right click, and a long press holds a button. Slots 0 and 1 of
// trackpadFingers remember how each finger came down.
void InputTranslator::handleRelativeFingerEvent(SDL_TouchFingerEvent* event) {
    int index = -1;
    // A new finger takes its place in SDL's finger list as its slot. Later events are matched by
    // the id stored in the slot, because the list can shift when a finger lifts.
    if (event->type == SDL_FINGERDOWN) {
        const int count = g_queries.fingerCount(event->touchId);
        for (int i = 0; i < count; ++i) {
            const SDL_Finger* finger = g_queries.finger(event->touchId, i);
            if (finger != nullptr && finger->id == event->fingerId) {
                index = i;
                break;
            }
        }
    } else {
        for (int i = 0; i < 2; ++i) {
            if (trackpadFingers[i].fingerId == event->fingerId) {
                index = i;
                break;
            }
        }
    }
    // A third finger, or one that was never stored, has no slot and is ignored.
    if (index < 0 || index >= 2) {
        return;
    }

    if (index == 0) {
        // Movement is scaled to stream pixels: 0.01 of a stream 1920 wide is 19.2 and goes out as
        // 19. A step under one pixel becomes 0 on that axis.
        const auto dx = static_cast<int16_t>(streamWidth * event->dx);
        const auto dy = static_cast<int16_t>(streamHeight * event->dy);
        if (dx != 0 || dy != 0) {
            InputCore::calls().queueMouseMove(dx, dy);
        }
    }

    if (event->type == SDL_FINGERDOWN) {
        // A second finger restarts the wait, so the 650 ms run from the latest finger down.
        replaceTimer(trackpadLongPressTimer, kLongPressMs, trackpadLongPressTimerCallback,
                     TAG_TRACKPAD_LONG_PRESS);
    } else if (event->type == SDL_FINGERMOTION) {
        if (distance(*event, trackpadFingers[index]) > kMoveTolerance) {
            removeTimer(trackpadLongPressTimer);
            // A zero timestamp makes the tap tests below measure from SDL's start, so a finger
            // that has moved does not click when lifted.
            trackpadFingers[index].timestamp = 0;
        }
    } else if (event->type == SDL_FINGERUP) {
        removeTimer(trackpadLongPressTimer);
        // Read and cleared in one step, since the timer thread writes this value. Non-zero means a
        // long press has pressed that button, and this lift must release it rather than count as a
        // tap.
        const uint8_t held = trackpadHeldButton.exchange(0);
        if (held != 0) {
            sendButton(BUTTON_ACTION_RELEASE, held);
        } else if (event->timestamp - trackpadFingers[1].timestamp < kTapMs) {
            // When the second finger lifts first, this keeps the first finger's own lift from
            // adding a left click to the right click.
            trackpadFingers[0].timestamp = 0;
            sendButton(BUTTON_ACTION_PRESS, BUTTON_RIGHT);
            // The release follows 100 ms later from the timer, so the host sees the button held
            // for a moment.
            replaceTimer(rightReleaseTimer, kClickMs, rightClickReleaseTimerCallback, TAG_RIGHT_RELEASE);
        } else if (event->timestamp - trackpadFingers[0].timestamp < kTapMs) {
            sendButton(BUTTON_ACTION_PRESS, BUTTON_LEFT);
            replaceTimer(leftReleaseTimer, kClickMs, leftClickReleaseTimerCallback, TAG_LEFT_RELEASE);
        }
    }

    // Kept for the timer thread, which picks the button of a long press from this count.
    trackpadFingerCount.store(g_queries.fingerCount(event->touchId));

    if (event->type == SDL_FINGERDOWN) {
        trackpadFingers[index] = *event;
    } else if (event->type == SDL_FINGERUP) {
        // Cleared only now, because the tap tests above still needed the time the finger came
        // down.
        std::memset(&trackpadFingers[index], 0, sizeof trackpadFingers[index]);
    }
}

Uint32 InputTranslator::longPressTimerCallback(Uint32 interval, void* param) {
    return InputTimers::dispatch(param, interval, timerBody);
}

Uint32 InputTranslator::trackpadLongPressTimerCallback(Uint32 interval, void* param) {
    return InputTimers::dispatch(param, interval, timerBody);
}

Uint32 InputTranslator::leftClickReleaseTimerCallback(Uint32 interval, void* param) {
    return InputTimers::dispatch(param, interval, timerBody);
}

Uint32 InputTranslator::rightClickReleaseTimerCallback(Uint32 interval, void* param) {
    return InputTimers::dispatch(param, interval, timerBody);
}

// The one-shot touch timers, on SDL's timer thread.
Uint32 InputTranslator::timerBody(InputTranslator* self, int tag, Uint32) {
    switch (tag) {
    case TAG_LONG_PRESS:
        // Held without moving: the press becomes a right-button hold.
        sendButton(BUTTON_ACTION_RELEASE, BUTTON_LEFT);
        sendButton(BUTTON_ACTION_PRESS, BUTTON_RIGHT);
        break;
    case TAG_TRACKPAD_LONG_PRESS: {
        const int fingers = self->trackpadFingerCount.load();
        if (fingers == 1) {
            // The choice is stored as well as sent, so that the next finger up in
            // handleRelativeFingerEvent releases the same button.
            self->trackpadHeldButton.store(BUTTON_LEFT);
        } else if (fingers == 2) {
            self->trackpadHeldButton.store(BUTTON_RIGHT);
        }
        const uint8_t held = self->trackpadHeldButton.load();
        if (held != 0) {
            sendButton(BUTTON_ACTION_PRESS, held);
        }
        break;
    }
    case TAG_LEFT_RELEASE:
        sendButton(BUTTON_ACTION_RELEASE, BUTTON_LEFT);
        break;
    case TAG_RIGHT_RELEASE:
        sendButton(BUTTON_ACTION_RELEASE, BUTTON_RIGHT);
        break;
    default:
        break;
    }
    // A timer callback that returns 0 is not run again by SDL.
    return 0;
}
