#include "DecodeUnitQueue.h"

#include "PlatformThreads.h"
#include "PoolCaching.h"

#include <cstdlib>
#include <new>

namespace {

// Units come back from any thread; up to this many are kept for reuse so that a steady stream allocates
// none (none are kept when the pools keep no released buffers).
constexpr int kMaxCachedUnits = POOLS_KEEP_RELEASED_BUFFERS ? DECODE_UNIT_QUEUE_CAPACITY + 8 : 0;

struct UnitPool {
    PLT_MUTEX lock;
    VIDEO_DECODE_UNIT* cached = nullptr; // linked through queueLink[0]
    int cachedCount = 0;
    bool open = false; // between openDecodeUnitQueue and closeDecodeUnitQueue

    UnitPool() { initMutex(&lock); }
};

// Never destroyed: units may be completed on any thread, even after the stream ended.
UnitPool& unitPool() {
    static UnitPool* instance = new UnitPool();
    return *instance;
}

// Opens the pool for a stream, or closes it, freeing the units it kept.
void setUnitPoolOpen(bool open) {
    UnitPool& pool = unitPool();
    VIDEO_DECODE_UNIT* cached;
    {
        PltLockGuard guard(&pool.lock);
        cached = pool.cached;
        pool.cached = nullptr;
        pool.cachedCount = 0;
        pool.open = open;
    }
    while (cached != nullptr) {
        auto* next = static_cast<VIDEO_DECODE_UNIT*>(cached->queueLink[0]);
        free(cached);
        cached = next;
    }
}

// Shut down until the first stream opens it (see the header).
constinit BLOCKING_QUEUE g_unitQueue = lifetimeQueue();

// Hands every unit of the chain to `take`; the link of each is read before the unit goes.
void handOut(QUEUE_ENTRY* entry, void (*take)(VIDEO_DECODE_UNIT* unit)) {
    while (entry != nullptr) {
        QUEUE_ENTRY* next = entry->next;
        take(static_cast<VIDEO_DECODE_UNIT*>(entry->data));
        entry = next;
    }
}

} // namespace

void openDecodeUnitQueue() {
    setUnitPoolOpen(true);
    reopenQueue(&g_unitQueue, DECODE_UNIT_QUEUE_CAPACITY);
}

void closeDecodeUnitQueue(void (*release)(VIDEO_DECODE_UNIT* unit)) {
    setUnitPoolOpen(false);
    handOut(closeQueue(&g_unitQueue), release);
}

VIDEO_DECODE_UNIT* allocateDecodeUnit() {
    UnitPool& pool = unitPool();
    {
        PltLockGuard guard(&pool.lock);
        if (VIDEO_DECODE_UNIT* unit = pool.cached) {
            pool.cached = static_cast<VIDEO_DECODE_UNIT*>(unit->queueLink[0]);
            pool.cachedCount--;
            return unit;
        }
    }
    return static_cast<VIDEO_DECODE_UNIT*>(malloc(sizeof(VIDEO_DECODE_UNIT)));
}

void releaseDecodeUnit(VIDEO_DECODE_UNIT* unit) {
    UnitPool& pool = unitPool();
    {
        PltLockGuard guard(&pool.lock);
        if (pool.open && pool.cachedCount < kMaxCachedUnits) {
            unit->queueLink[0] = pool.cached;
            pool.cached = unit;
            pool.cachedCount++;
            return;
        }
    }
    free(unit);
}

int offerDecodeUnit(VIDEO_DECODE_UNIT* unit) {
    auto* link = new (unit->queueLink) QUEUE_ENTRY{};
    return offerQueue(&g_unitQueue, unit, link);
}

void flushDecodeUnits(void (*take)(VIDEO_DECODE_UNIT* unit)) {
    handOut(flushQueue(&g_unitQueue), take);
}

void shutdownDecodeUnitQueue() {
    shutdownQueue(&g_unitQueue);
}

int waitForNextDecodeUnit(VIDEO_DECODE_UNIT** decodeUnit) {
    void* data = nullptr;
    int result = waitQueue(&g_unitQueue, &data);
    *decodeUnit = static_cast<VIDEO_DECODE_UNIT*>(data);
    return result;
}

bool ScPollNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit) {
    void* data = nullptr;
    if (pollQueue(&g_unitQueue, &data) != QUEUE_OK) {
        return false;
    }
    *frameHandle = data;
    *decodeUnit = static_cast<VIDEO_DECODE_UNIT*>(data);
    return true;
}

bool ScWaitForNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit) {
    VIDEO_DECODE_UNIT* unit = nullptr;
    if (waitForNextDecodeUnit(&unit) != QUEUE_OK) {
        return false;
    }
    *frameHandle = unit;
    *decodeUnit = unit;
    return true;
}

void ScInterruptDecodeUnitWait() {
    wakeQueueConsumer(&g_unitQueue);
}
