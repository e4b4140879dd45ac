#include "InputCoreCalls.h"

namespace InputCore {

namespace {

const InputCoreCalls kCoreCalls = {
    ScQueueKeyboardEvent,   ScQueueUtf8Text,          ScQueueMouseButton,
    ScQueueMouseMove,       ScQueueMousePosition,     ScQueueScroll,
    ScQueueHighResScroll,   ScQueueHorizontalScroll,  ScQueueHighResHorizontalScroll,
    ScQueueTouchEvent,      ScQueuePenEvent,          ScQueueControllerArrival,
    ScQueueControllerState, ScQueueControllerBattery, ScQueueControllerMotion,
    ScQueueControllerTouch, ScGetHostFeatureFlags,
};

InputCoreCalls g_calls = kCoreCalls;

} // namespace

const InputCoreCalls& calls() {
    return g_calls;
}

void setCalls(const InputCoreCalls* table) {
    g_calls = table != nullptr ? *table : kCoreCalls;
}

const InputCoreCalls& coreCalls() {
    return kCoreCalls;
}

} // namespace InputCore
