#include "BlockingQueue.h"

#include <atomic>
#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// count, shutDown and draining change under the lock but are also read without it, by the empty check of
// pollQueue: their changes are atomic stores.
void setCount(BLOCKING_QUEUE* queue, int32_t count) {
    std::atomic_ref<int32_t>(queue->count).store(count, std::memory_order_relaxed);
}

void setFlag(BLOCKING_QUEUE* queue, uint8_t BLOCKING_QUEUE::*flag, uint8_t value) {
    std::atomic_ref<uint8_t>(queue->*flag).store(value, std::memory_order_relaxed);
}

// Called with the lock held, or before any other thread can reach the queue.
QUEUE_ENTRY* unlinkAll(BLOCKING_QUEUE* queue) {
    QUEUE_ENTRY* chain = queue->head;
    queue->head = nullptr;
    queue->tail = nullptr;
    setCount(queue, 0);
    return chain;
}

} // namespace

int initQueue(BLOCKING_QUEUE* queue, int32_t capacity) {
    queue->head = nullptr;
    queue->tail = nullptr;
    setCount(queue, 0);
    queue->offered = 0;
    setFlag(queue, &BLOCKING_QUEUE::shutDown, 0);
    setFlag(queue, &BLOCKING_QUEUE::draining, 0);
    queue->woken = 0;
    queue->changes.store(0, std::memory_order_relaxed);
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
    setFlag(queue, &BLOCKING_QUEUE::shutDown, 0);
    setFlag(queue, &BLOCKING_QUEUE::draining, 0);
    queue->woken = 0;
}

QUEUE_ENTRY* closeQueue(BLOCKING_QUEUE* queue) {
    QUEUE_ENTRY* chain;
    {
        PltLockGuard guard(&queue->lock);
        setFlag(queue, &BLOCKING_QUEUE::shutDown, 1);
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
        setCount(queue, queue->count + 1);
        queue->offered++;
        queue->changes.fetch_add(1, std::memory_order_release);
    }
    if (wasEmpty) {
        signalCondition(&queue->wakeup);
    }
    return QUEUE_OK;
}

namespace {

// How long a consumer about to block watches the queue first: less than a sleep and wake-up costs.
constexpr auto WATCH_TIME = std::chrono::microseconds(10);
// Pauses between two looks at the clock while watching.
constexpr int PAUSES_PER_CLOCK_READ = 16;

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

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
        setFlag(queue, flag, 1);
        queue->changes.fetch_add(1, std::memory_order_release);
    }
    signalCondition(&queue->wakeup);
}

// Waits without the lock (held on entry and on return) until the queue changes, for at most WATCH_TIME.
void watchBriefly(BLOCKING_QUEUE* queue) {
    const uint32_t seen = queue->changes.load(std::memory_order_relaxed);
    unlockMutex(&queue->lock);
    const auto deadline = std::chrono::steady_clock::now() + WATCH_TIME;
    for (int i = 1; queue->changes.load(std::memory_order_acquire) == seen; ++i) {
        if (i % PAUSES_PER_CLOCK_READ == 0 && std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        cpuRelax();
    }
    lockMutex(&queue->lock);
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
    static const bool watch = std::thread::hardware_concurrency() > 1;
    bool watched = !watch;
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
        if (!watched) {
            watched = true;
            watchBriefly(queue);
            continue;
        }
        waitCondition(&queue->wakeup, &queue->lock);
    }
}

QUEUE_ENTRY* flushQueue(BLOCKING_QUEUE* queue) {
    PltLockGuard guard(&queue->lock);
    return unlinkAll(queue);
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
