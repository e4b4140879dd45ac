#include "BlockingQueue.h"

#include <atomic>
#include <cstring>

namespace {

// count, shutDown and draining change under the lock but are also read without it, by the empty check of
// pollQueue: their changes are atomic stores.
void setCount(BLOCKING_QUEUE* queue, int32_t count) {
    std::atomic_ref<int32_t>(queue->count).store(count, std::memory_order_relaxed);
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
    QUEUE_ENTRY* chain = queue->head;
    queue->head = nullptr;
    queue->tail = nullptr;
    setCount(queue, 0);
    deleteCondition(&queue->wakeup);
    deleteMutex(&queue->lock);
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
        setCount(queue, queue->count + 1);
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
    setCount(queue, queue->count - 1);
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
        std::atomic_ref<uint8_t>(queue->*flag).store(1, std::memory_order_relaxed);
    }
    signalCondition(&queue->wakeup);
}

} // namespace

int peekQueue(BLOCKING_QUEUE* queue, void** data) {
    return takeHead(queue, data, false);
}

int pollQueue(BLOCKING_QUEUE* queue, void** data) {
    // An open, empty queue is told without the lock: consumers poll far more often than entries come.
    if (std::atomic_ref<int32_t>(queue->count).load(std::memory_order_relaxed) == 0 &&
        std::atomic_ref<uint8_t>(queue->shutDown).load(std::memory_order_relaxed) == 0 &&
        std::atomic_ref<uint8_t>(queue->draining).load(std::memory_order_relaxed) == 0) {
        return QUEUE_EMPTY;
    }
    return takeHead(queue, data, true);
}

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
    QUEUE_ENTRY* chain = queue->head;
    queue->head = nullptr;
    queue->tail = nullptr;
    setCount(queue, 0);
    return chain;
}

void drainThenShutdownQueue(BLOCKING_QUEUE* queue) {
    setFlagAndWake(queue, &BLOCKING_QUEUE::draining);
}

void shutdownQueue(BLOCKING_QUEUE* queue) {
    setFlagAndWake(queue, &BLOCKING_QUEUE::shutDown);
}

void wakeQueueConsumer(BLOCKING_QUEUE* queue) {
    setFlagAndWake(queue, &BLOCKING_QUEUE::woken);
}

int queueCount(BLOCKING_QUEUE* queue) {
    PltLockGuard guard(&queue->lock);
    return queue->count;
}
