#include "VideoPacket.h"

#include "PlatformThreads.h"
#include "PoolCaching.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Enough for the packets of the frames in flight at high resolutions; beyond it released buffers are
// freed (all of them when the pools keep none).
constexpr int kMaxCachedBuffers = POOLS_KEEP_RELEASED_BUFFERS ? 4096 : 0;
// Buffers a thread takes from the shared cache at once, so that a receive loop takes the lock once per
// batch instead of once per packet.
constexpr int kStashBatch = 32;

// Free buffers are kept as arrays of pointers rather than lists linked through their records: a record
// that waited in the cache is cold, and handing a buffer out then reads nothing from it.
struct PacketPool {
    PLT_MUTEX lock;
    VIDEO_PACKET* cached[kMaxCachedBuffers > 0 ? kMaxCachedBuffers : 1];
    int cachedCount = 0;
    uint32_t capacity = 0;
    uint32_t generation = 0;
    bool open = false;
    // generation while open, else 0 (generations count from 1): lets a thread check its stash without
    // the lock.
    std::atomic<uint32_t> liveGeneration{0};

    PacketPool() { initMutex(&lock); }
};

// Never destroyed: buffers may come back from any thread at any time, even after the stream ended.
PacketPool& pool() {
    static PacketPool* instance = new PacketPool();
    return *instance;
}

// The buffers one thread took from the cache and has not handed out yet, all of one set-up. They go back
// to the pool when the thread ends.
struct ThreadStash {
    VIDEO_PACKET* buffers[kStashBatch];
    int count = 0;
    uint32_t capacity = 0;
    uint32_t generation = 0;
    ~ThreadStash();
};

thread_local ThreadStash t_stash;

uint32_t recordOffset(uint32_t capacity) {
    return (capacity + 15u) & ~15u;
}

void freeBuffer(VIDEO_PACKET* packet) {
    free(packet->data);
}

// Called with the lock held. Takes the chain of buffers to free once the lock is released.
void cacheOrCollect(PacketPool& p, VIDEO_PACKET* packet, VIDEO_PACKET** toFree) {
    if (p.open && packet->generation == p.generation && p.cachedCount < kMaxCachedBuffers) {
        p.cached[p.cachedCount++] = packet;
    } else {
        packet->next = *toFree;
        *toFree = packet;
    }
}

void freeChain(VIDEO_PACKET* chain) {
    while (chain != nullptr) {
        VIDEO_PACKET* next = chain->next;
        freeBuffer(chain);
        chain = next;
    }
}

// Frees the buffers of the stash: they are of an earlier set-up, or the pool closed.
void dropStash(ThreadStash* stash) {
    for (int i = 0; i < stash->count; ++i) {
        freeBuffer(stash->buffers[i]);
    }
    stash->count = 0;
}

ThreadStash::~ThreadStash() {
    VIDEO_PACKET* chain = nullptr;
    for (int i = 0; i < count; ++i) {
        buffers[i]->next = chain;
        chain = buffers[i];
    }
    count = 0;
    releaseVideoPacketChain(chain);
}

// Moves up to a batch of the most recently cached buffers into the empty stash, under the lock, and
// records the current set-up in it. False when the pool is closed.
bool refillStash(PacketPool& p, ThreadStash* stash) {
    PltLockGuard guard(&p.lock);
    if (!p.open) {
        return false;
    }
    int taken = p.cachedCount < kStashBatch ? p.cachedCount : kStashBatch;
    p.cachedCount -= taken;
    memcpy(stash->buffers, p.cached + p.cachedCount, sizeof(VIDEO_PACKET*) * size_t(taken));
    stash->count = taken;
    stash->capacity = p.capacity;
    stash->generation = p.generation;
    return true;
}

// A buffer straight from malloc, or null.
VIDEO_PACKET* newBuffer(uint32_t capacity, uint32_t generation) {
    char* block = static_cast<char*>(malloc(recordOffset(capacity) + sizeof(VIDEO_PACKET)));
    if (block == nullptr) {
        return nullptr;
    }
    auto* packet = reinterpret_cast<VIDEO_PACKET*>(block + recordOffset(capacity));
    packet->capacity = capacity;
    packet->generation = generation;
    return packet;
}

// Takes every cached buffer out of the pool, as a chain to free. Called with the lock held.
VIDEO_PACKET* takeCached(PacketPool& p) {
    VIDEO_PACKET* chain = nullptr;
    for (int i = 0; i < p.cachedCount; ++i) {
        p.cached[i]->next = chain;
        chain = p.cached[i];
    }
    p.cachedCount = 0;
    return chain;
}

} // namespace

int videoPacketPoolInit(int capacity) {
    if (capacity < 1) {
        return -1;
    }
    PacketPool& p = pool();
    VIDEO_PACKET* stale;
    {
        PltLockGuard guard(&p.lock);
        stale = takeCached(p);
        p.capacity = static_cast<uint32_t>(capacity);
        p.generation++;
        p.open = true;
        p.liveGeneration.store(p.generation, std::memory_order_relaxed);
    }
    freeChain(stale);
    return 0;
}

void videoPacketPoolCleanup() {
    PacketPool& p = pool();
    VIDEO_PACKET* stale;
    {
        PltLockGuard guard(&p.lock);
        stale = takeCached(p);
        p.open = false;
        p.liveGeneration.store(0, std::memory_order_relaxed);
    }
    freeChain(stale);
}

VIDEO_PACKET* allocateVideoPacket() {
    PacketPool& p = pool();
    ThreadStash& stash = t_stash;
    VIDEO_PACKET* packet;
    uint32_t capacity = stash.capacity;
    if (stash.count > 0 && stash.generation == p.liveGeneration.load(std::memory_order_relaxed)) {
        packet = stash.buffers[--stash.count];
    } else {
        dropStash(&stash);
        if (!refillStash(p, &stash)) {
            return nullptr;
        }
        capacity = stash.capacity;
        if (stash.count > 0) {
            packet = stash.buffers[--stash.count];
        } else {
            packet = newBuffer(capacity, stash.generation);
            if (packet == nullptr) {
                return nullptr;
            }
        }
    }
    if (stash.count > 0) {
        // The next buffer's record and first bytes are written soon: fetch them now.
        const char* next = reinterpret_cast<const char*>(stash.buffers[stash.count - 1]);
        __builtin_prefetch(next, 1);
        __builtin_prefetch(next - recordOffset(capacity), 1);
    }
    // Written, not read: the record of a buffer that waited in the cache is cold.
    packet->next = nullptr;
    packet->previous = nullptr;
    packet->data = reinterpret_cast<char*>(packet) - recordOffset(capacity);
    packet->length = 0;
    packet->isParity = 0;
    packet->entry.next = nullptr;
    return packet;
}

void releaseVideoPacket(VIDEO_PACKET* packet) {
    if (packet == nullptr) {
        return;
    }
    PacketPool& p = pool();
    VIDEO_PACKET* toFree = nullptr;
    {
        PltLockGuard guard(&p.lock);
        cacheOrCollect(p, packet, &toFree);
    }
    freeChain(toFree);
}

void releaseVideoPacketChain(VIDEO_PACKET* head) {
    if (head == nullptr) {
        return;
    }
    PacketPool& p = pool();
    VIDEO_PACKET* toFree = nullptr;
    {
        PltLockGuard guard(&p.lock);
        while (head != nullptr) {
            VIDEO_PACKET* next = head->next;
            cacheOrCollect(p, head, &toFree);
            head = next;
        }
    }
    freeChain(toFree);
}
