#include "BlockingQueue.h"

#include <cstring>

namespace {

// Called with the lock held, or before any other thread can reach the queue.
QUEUE_ENTRY* unlinkAll(BLOCKING_QUEUE* queue) {
    QUEUE_ENTRY* chain = queue->head;
    queue->head = nullptr;
    queue->tail = nullptr;
    queue->count = 0;
    return chain;
}

} // namespace

int initQueue(BLOCKING_QUEUE* queue, int32_t capacity) {
    memset(queue, 0, sizeof(*queue));
    int err = initMutex(&queue->lock);
    if (err != 0) {
        return err;
    }
    err = initCondition(&queue->wakeup);
    if (err != 0) {
        deleteMutex(&queue->lock);
        return err;
    }
    queue->capacity = capacity;
    return 0;
}

QUEUE_ENTRY* cleanupQueue(BLOCKING_QUEUE* queue) {
    QUEUE_ENTRY* chain = unlinkAll(queue);
    deleteCondition(&queue->wakeup);
    deleteMutex(&queue->lock);
    return chain;
}

void reopenQueue(BLOCKING_QUEUE* queue, int32_t capacity) {
    PltLockGuard guard(&queue->lock);
    queue->capacity = capacity;
    queue->offered = 0;
    queue->shutDown = 0;
    queue->draining = 0;
    queue->woken = 0;
}

QUEUE_ENTRY* closeQueue(BLOCKING_QUEUE* queue) {
    QUEUE_ENTRY* chain;
    {
        PltLockGuard guard(&queue->lock);
        queue->shutDown = 1;
        chain = unlinkAll(queue);
    }
    signalCondition(&queue->wakeup);
    return chain;
}

int offerQueue(BLOCKING_QUEUE* queue, void* data, QUEUE_ENTRY* entry) {
    entry->next = nullptr;
    entry->data = data;

    bool wasEmpty;
    {
        PltLockGuard guard(&queue->lock);
        if (queue->shutDown || queue->draining) {
            return QUEUE_CLOSED;
        }
        if (queue->count == queue->capacity) {
            return QUEUE_FULL;
        }
        wasEmpty = queue->head == nullptr;
        entry->previous = queue->tail;
        if (wasEmpty) {
            queue->head = entry;
        } else {
            queue->tail->next = entry;
        }
        queue->tail = entry;
        queue->count++;
        queue->offered++;
    }
    if (wasEmpty) {
        signalCondition(&queue->wakeup);
    }
    return QUEUE_OK;
}

namespace {

// Called with the lock held.
void* unlinkHead(BLOCKING_QUEUE* queue) {
    QUEUE_ENTRY* entry = queue->head;
    queue->head = entry->next;
    if (queue->head == nullptr) {
        queue->tail = nullptr;
    } else {
        queue->head->previous = nullptr;
    }
    queue->count--;
    return entry->data;
}

int takeHead(BLOCKING_QUEUE* queue, void** data, bool remove) {
    PltLockGuard guard(&queue->lock);
    if (queue->shutDown || (queue->draining && queue->head == nullptr)) {
        return QUEUE_CLOSED;
    }
    if (queue->head == nullptr) {
        return QUEUE_EMPTY;
    }
    *data = remove ? unlinkHead(queue) : queue->head->data;
    return QUEUE_OK;
}

void setFlagAndWake(BLOCKING_QUEUE* queue, uint8_t BLOCKING_QUEUE::*flag) {
    {
        PltLockGuard guard(&queue->lock);
        queue->*flag = 1;
    }
    signalCondition(&queue->wakeup);
}

} // namespace

int peekQueue(BLOCKING_QUEUE* queue, void** data) { return takeHead(queue, data, false); }

int pollQueue(BLOCKING_QUEUE* queue, void** data) { return takeHead(queue, data, true); }

int waitQueue(BLOCKING_QUEUE* queue, void** data) {
    PltLockGuard guard(&queue->lock);
    for (;;) {
        if (queue->shutDown) {
            return QUEUE_CLOSED;
        }
        if (queue->woken) {
            queue->woken = 0;
            return QUEUE_WOKEN;
        }
        if (queue->head != nullptr) {
            *data = unlinkHead(queue);
            return QUEUE_OK;
        }
        if (queue->draining) {
            return QUEUE_CLOSED;
        }
        waitCondition(&queue->wakeup, &queue->lock);
    }
}

QUEUE_ENTRY* flushQueue(BLOCKING_QUEUE* queue) {
    PltLockGuard guard(&queue->lock);
    return unlinkAll(queue);
}

void drainThenShutdownQueue(BLOCKING_QUEUE* queue) { setFlagAndWake(queue, &BLOCKING_QUEUE::draining); }

void shutdownQueue(BLOCKING_QUEUE* queue) { setFlagAndWake(queue, &BLOCKING_QUEUE::shutDown); }

void wakeQueueConsumer(BLOCKING_QUEUE* queue) { setFlagAndWake(queue, &BLOCKING_QUEUE::woken); }

int queueCount(BLOCKING_QUEUE* queue) {
    PltLockGuard guard(&queue->lock);
    return queue->count;
}
