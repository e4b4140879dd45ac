// Delivery of host events to the application: the receive thread queues parsed events, the CtrlAsyncCb
// thread calls the callbacks, so that a slow application never holds up the control stream. Before a
// call, a run of queued events that the newer one supersedes is merged: consecutive rumble, trigger
// rumble and LED events of the same controller, and consecutive HDR mode events. Motion requests and
// adaptive-trigger effects are always delivered one by one.
#pragma once

#include "ControlHostMessages.h"

constexpr int ASYNC_CALLBACK_QUEUE_CAPACITY = 30;

// Creates the queue. 0, or -1 (nothing left allocated).
int asyncCallbacksInit();
// Frees the events still queued and the queue. The thread must have ended.
void asyncCallbacksCleanup();

// Queues a copy of the event for CtrlAsyncCb. A full or closed queue logs
// "Failed to queue async callback: %d\n" and drops the event.
void queueAsyncCallback(const CONTROL_ASYNC_EVENT& event);

// True when `newer`, queued right after `current`, makes delivering `current` pointless.
bool asyncEventSupersedes(const CONTROL_ASYNC_EVENT& current, const CONTROL_ASYNC_EVENT& newer);

// Starts CtrlAsyncCb. 0, or -1 when the thread cannot start.
int startAsyncCallbackThread();
// Closes the queue for new events; the thread delivers what is queued, then ends.
void drainAsyncCallbacks();
// Closes the queue at once; queued events stay for asyncCallbacksCleanup.
void shutDownAsyncCallbacks();
// Waits for CtrlAsyncCb to end (after drainAsyncCallbacks or shutDownAsyncCallbacks).
void joinAsyncCallbackThread();
