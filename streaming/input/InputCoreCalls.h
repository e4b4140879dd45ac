#pragma once

// The streaming core's input calls as the input translator makes them: one table of function pointers,
// set to the core's own functions unless a caller installs another table (the tests install a recorder).
#include "StreamCore.h"

struct InputCoreCalls {
    int (*queueKeyboardEvent)(int16_t keyCode, uint8_t keyAction, uint8_t modifiers, uint8_t keyFlags);
    int (*queueUtf8Text)(const char* text, int length);
    int (*queueMouseButton)(uint8_t action, uint8_t button);
    int (*queueMouseMove)(int16_t deltaX, int16_t deltaY);
    int (*queueMousePosition)(int16_t x, int16_t y, int16_t referenceWidth, int16_t referenceHeight);
    int (*queueScroll)(int8_t notches);
    int (*queueHighResScroll)(int16_t amount);
    int (*queueHorizontalScroll)(int8_t notches);
    int (*queueHighResHorizontalScroll)(int16_t amount);
    int (*queueTouchEvent)(uint8_t eventType, uint32_t pointerId, float x, float y, float pressureOrDistance,
                           float contactAreaMajor, float contactAreaMinor, uint16_t rotation);
    int (*queuePenEvent)(uint8_t eventType, uint8_t toolType, uint8_t penButtons, float x, float y,
                         float pressureOrDistance, float contactAreaMajor, float contactAreaMinor,
                         uint16_t rotation, uint8_t tilt);
    int (*queueControllerArrival)(uint8_t controllerNumber, uint16_t activeGamepadMask,
                                  uint8_t controllerType, uint32_t supportedButtonFlags,
                                  uint16_t capabilities);
    int (*queueControllerState)(int16_t controllerNumber, int16_t activeGamepadMask, int buttonFlags,
                                uint8_t leftTrigger, uint8_t rightTrigger, int16_t leftStickX,
                                int16_t leftStickY, int16_t rightStickX, int16_t rightStickY);
    int (*queueControllerBattery)(uint8_t controllerNumber, uint8_t batteryState, uint8_t batteryPercentage);
    int (*queueControllerMotion)(uint8_t controllerNumber, uint8_t motionType, float x, float y, float z);
    int (*queueControllerTouch)(uint8_t controllerNumber, uint8_t eventType, uint8_t touchpadIndex,
                                uint32_t pointerId, float x, float y, float pressure);
    uint32_t (*getHostFeatureFlags)();
};

namespace InputCore {

// The table in use. The calls may be made from any thread.
const InputCoreCalls& calls();

// Installs a table (copied); null restores the core's functions. Not to be changed while a translator
// exists.
void setCalls(const InputCoreCalls* table);

// The core's own functions.
const InputCoreCalls& coreCalls();

} // namespace InputCore
