// Bounded FIFO that links entries owned by the caller (queuing never allocates) and lets one consumer
// block until an entry, a shutdown or a one-shot wake-up arrives. Any number of producers.
#pragma once

#include "PlatformThreads.h"

#include <atomic>
#include <cstdint>

enum QueueResult : int {
    QUEUE_OK = 0,     // done / an entry was returned
    QUEUE_CLOSED = 1, // shut down, or draining and empty
    QUEUE_FULL = 2,   // offer refused: count = capacity
    QUEUE_EMPTY = 3,  // nothing to return and the queue is open
    QUEUE_WOKEN = 4,  // a blocked wait was ended by wakeQueueConsumer
};

// Embedded in the caller's own record. Belongs to the caller before the offer and again once the entry
// is returned, flushed or handed back by cleanupQueue.
struct QUEUE_ENTRY {
    QUEUE_ENTRY* next;
    QUEUE_ENTRY* previous;
    void* data;
};

struct BLOCKING_QUEUE {
    PLT_MUTEX lock;
    PLT_COND wakeup;
    QUEUE_ENTRY* head;
    QUEUE_ENTRY* tail;
    int32_t capacity;
    int32_t count;
    int32_t offered;
    uint8_t shutDown;
    uint8_t draining;
    uint8_t woken;
    // Bumped under the lock by every offer and state change, so that a consumer about to block can first
    // watch for one for a moment without the lock.
    std::atomic<uint32_t> changes;
};

int initQueue(BLOCKING_QUEUE* queue, int32_t capacity);
// Releases the lock and condition; returns the chain of entries still linked for the caller to free.
QUEUE_ENTRY* cleanupQueue(BLOCKING_QUEUE* queue);

// A queue that lives as long as the process, for a variable of static storage that threads of the
// application may reach at any time (before the first use, while it is closed, after it): its lock and
// condition need no set-up and are never destroyed. It starts shut down; reopenQueue opens it for each
// use and closeQueue ends the use in place. Never pass it to initQueue or cleanupQueue.
constexpr BLOCKING_QUEUE lifetimeQueue() {
    return BLOCKING_QUEUE{
        {PTHREAD_MUTEX_INITIALIZER}, {PTHREAD_COND_INITIALIZER}, nullptr, nullptr, 0, 0, 0, 1, 0, 0, {0}};
}
// Opens the queue for a new use with this capacity: no longer shut down, draining or woken, counters at
// zero. The queue holds no entry then: it is new, or closeQueue emptied it and refused every offer since.
void reopenQueue(BLOCKING_QUEUE* queue, int32_t capacity);
// Shuts the queue down at once (a blocked consumer returns QUEUE_CLOSED) and returns the chain of entries
// still linked, for the caller to free. The queue stays usable: every later call finds it shut down.
QUEUE_ENTRY* closeQueue(BLOCKING_QUEUE* queue);
int offerQueue(BLOCKING_QUEUE* queue, void* data, QUEUE_ENTRY* entry);
int peekQueue(BLOCKING_QUEUE* queue, void** data);
int pollQueue(BLOCKING_QUEUE* queue, void** data);
// Blocks until an entry (QUEUE_OK), a shutdown or the end of a drain (QUEUE_CLOSED), or a wake-up
// (QUEUE_WOKEN). A shutdown wins over remaining entries; a drain hands them out first. On a machine with
// more than one processor it watches the queue for a few microseconds before it sleeps, so that a quick
// hand-off costs no sleep and wake-up.
int waitQueue(BLOCKING_QUEUE* queue, void** data);
// Unlinks every entry and returns the chain; the caller frees them.
QUEUE_ENTRY* flushQueue(BLOCKING_QUEUE* queue);
void drainThenShutdownQueue(BLOCKING_QUEUE* queue);
void shutdownQueue(BLOCKING_QUEUE* queue);
void wakeQueueConsumer(BLOCKING_QUEUE* queue);
int queueCount(BLOCKING_QUEUE* queue);
