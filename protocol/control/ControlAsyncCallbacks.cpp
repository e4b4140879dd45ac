/*
 * Passes parsed host events through one bounded queue to one thread that calls the application.
 * queueAsyncCallback copies an event into a heap entry, and the thread takes entries out in order,
 * skips those a direct successor replaces, and frees each one. The queue and the thread are
 * file-wide, so there is one set per process. The queue must exist before the thread starts, and
 * the thread must be joined before cleanup frees what is left.
 */
#include "ControlAsyncCallbacks.h"

#include "BlockingQueue.h"
#include "connection/Connection.h"
#include "CoreLog.h"
#include "HdrModeState.h"
#include "PlatformThreads.h"

#include <memory>
#include <new>

namespace {

// The queue link lives inside the entry, so a single allocation holds both and queuing needs no
// memory of its own.
struct AsyncEntry {
    QUEUE_ENTRY link;
    CONTROL_ASYNC_EVENT event;
};

BLOCKING_QUEUE g_queue;
PLT_THREAD g_thread;

void deliver(const CONTROL_ASYNC_EVENT& e) {
    const CONNECTION_CALLBACKS& cb = connectionState.callbacks;
    switch (e.kind) {
    case ASYNC_RUMBLE:
        cb.onRumble(e.controller, e.rumble.lowFreqMotor, e.rumble.highFreqMotor);
        break;
    case ASYNC_HDR_MODE:
        // The mode as it stands now: a merged run ends in the newest state anyway.
        cb.onHdrModeChange(hdrModeActive());
        break;
    case ASYNC_TRIGGER_RUMBLE:
        cb.onTriggerRumble(e.controller, e.triggerRumble.leftTriggerMotor, e.triggerRumble.rightTriggerMotor);
        break;
    case ASYNC_MOTION_EVENT:
        cb.onMotionReportRequest(e.controller, e.motion.motionType, e.motion.reportRateHz);
        break;
    case ASYNC_CONTROLLER_LED:
        cb.onControllerLed(e.controller, e.led.red, e.led.green, e.led.blue);
        break;
    case ASYNC_ADAPTIVE_TRIGGERS:
        cb.onAdaptiveTriggers(e.controller, e.adaptiveTriggers.eventFlags, e.adaptiveTriggers.typeLeft,
                              e.adaptiveTriggers.typeRight, e.adaptiveTriggers.left,
                              e.adaptiveTriggers.right);
        break;
    }
}

void asyncCallbackThread(void*) {
    void* data;
    while (waitQueue(&g_queue, &data) == QUEUE_OK) {
        std::unique_ptr<AsyncEntry> current(static_cast<AsyncEntry*>(data));
        void* next;
        // Only neighbours are compared, which keeps the order of events. Three rumbles for
        // controller 0 followed by one for controller 1 give two calls: the third and the fourth.
        // Rumbles for controllers 0, 1, 0 are all delivered.
        while (peekQueue(&g_queue, &next) == QUEUE_OK &&
               asyncEventSupersedes(current->event, static_cast<AsyncEntry*>(next)->event)) {
            // This thread is the only one that takes entries out, so the poll returns the entry
            // just peeked.
            pollQueue(&g_queue, &next);
            current.reset(static_cast<AsyncEntry*>(next));
        }
        deliver(current->event);
    }
}

void freeChain(QUEUE_ENTRY* entry) {
    while (entry != nullptr) {
        // The link is part of the entry deleted next, so its successor must be read first.
        QUEUE_ENTRY* next = entry->next;
        delete static_cast<AsyncEntry*>(entry->data);
        entry = next;
    }
}

} // namespace

int asyncCallbacksInit() {
    return initQueue(&g_queue, ASYNC_CALLBACK_QUEUE_CAPACITY) == 0 ? 0 : -1;
}

void asyncCallbacksCleanup() {
    freeChain(cleanupQueue(&g_queue));
}

void queueAsyncCallback(const CONTROL_ASYNC_EVENT& event) {
    std::unique_ptr<AsyncEntry> entry(new (std::nothrow) AsyncEntry);
    if (!entry) {
        coreLog("Failed to queue async callback: %d\n", -1);
        return;
    }
    entry->event = event;
    int result = offerQueue(&g_queue, entry.get(), &entry->link);
    if (result != QUEUE_OK) {
        coreLog("Failed to queue async callback: %d\n", result);
        return;
    }
    // The queue owns the entry now, and the thread may already have delivered and freed it, so it
    // must not be read after the offer. On the failure path above, the unique_ptr frees it
    // instead.
    entry.release();
}

bool asyncEventSupersedes(const CONTROL_ASYNC_EVENT& current, const CONTROL_ASYNC_EVENT& newer) {
    if (current.kind != newer.kind) {
        return false;
    }
    switch (current.kind) {
    case ASYNC_RUMBLE:
    case ASYNC_TRIGGER_RUMBLE:
    case ASYNC_CONTROLLER_LED:
        return current.controller == newer.controller;
    case ASYNC_HDR_MODE:
        return true;
    case ASYNC_MOTION_EVENT:
    case ASYNC_ADAPTIVE_TRIGGERS:
        return false;
    }
    return false;
}

int startAsyncCallbackThread() {
    return createThread("CtrlAsyncCb", asyncCallbackThread, nullptr, &g_thread);
}

void drainAsyncCallbacks() {
    drainThenShutdownQueue(&g_queue);
}

void shutDownAsyncCallbacks() {
    shutdownQueue(&g_queue);
}

void joinAsyncCallbackThread() {
    joinThread(&g_thread);
}
