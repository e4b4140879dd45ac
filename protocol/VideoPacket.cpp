#include "VideoPacket.h"

#include "PlatformThreads.h"

#include <atomic>
#include <cstdlib>

namespace {

// Enough for the packets of the frames in flight at high resolutions; beyond it released buffers are
// freed. Address-sanitizer builds keep none, so that a buffer used after its release is reported.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kMaxCachedBuffers = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kMaxCachedBuffers = 0;
#else
constexpr int kMaxCachedBuffers = 4096;
#endif
#else
constexpr int kMaxCachedBuffers = 4096;
#endif
// Buffers a thread takes from the shared cache at once, so that a receive loop takes the lock once per
// batch instead of once per packet.
constexpr int kStashBatch = kMaxCachedBuffers > 0 ? 32 : 0;

struct PacketPool {
    PLT_MUTEX lock;
    VIDEO_PACKET* cached = nullptr; // linked through next
    int cachedCount = 0;
    uint32_t capacity = 0;
    uint32_t generation = 0;
    bool open = false;
    // generation while open, else 0 (generations count from 1): lets a thread check the buffers it
    // stashed without the lock.
    std::atomic<uint32_t> liveGeneration{0};

    PacketPool() { initMutex(&lock); }
};

// Never destroyed: buffers may come back from any thread at any time, even after the stream ended.
PacketPool& pool() {
    static PacketPool* instance = new PacketPool();
    return *instance;
}

// The buffers one thread took from the cache and has not handed out yet, linked through next. They go
// back to the pool when the thread ends.
struct ThreadStash {
    VIDEO_PACKET* head = nullptr;
    ~ThreadStash() { releaseVideoPacketChain(head); }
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
        packet->next = p.cached;
        p.cached = packet;
        p.cachedCount++;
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

// Moves up to a batch of cached buffers into the stash, under the lock, and tells the current set-up.
// False when the pool is closed.
bool refillStash(PacketPool& p, ThreadStash* stash, uint32_t* capacity, uint32_t* generation) {
    PltLockGuard guard(&p.lock);
    if (!p.open) {
        return false;
    }
    *capacity = p.capacity;
    *generation = p.generation;
    VIDEO_PACKET** tail = &stash->head;
    for (int taken = 0; taken < kStashBatch && p.cached != nullptr; ++taken) {
        *tail = p.cached;
        tail = &p.cached->next;
        p.cached = p.cached->next;
        p.cachedCount--;
    }
    *tail = nullptr;
    return true;
}

// A buffer straight from malloc, or null.
VIDEO_PACKET* newBuffer(uint32_t capacity, uint32_t generation) {
    char* block = static_cast<char*>(malloc(recordOffset(capacity) + sizeof(VIDEO_PACKET)));
    if (block == nullptr) {
        return nullptr;
    }
    auto* packet = reinterpret_cast<VIDEO_PACKET*>(block + recordOffset(capacity));
    packet->next = nullptr;
    packet->data = block;
    packet->capacity = capacity;
    packet->generation = generation;
    return packet;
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
        stale = p.cached;
        p.cached = nullptr;
        p.cachedCount = 0;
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
        stale = p.cached;
        p.cached = nullptr;
        p.cachedCount = 0;
        p.open = false;
        p.liveGeneration.store(0, std::memory_order_relaxed);
    }
    freeChain(stale);
}

VIDEO_PACKET* allocateVideoPacket() {
    PacketPool& p = pool();
    ThreadStash& stash = t_stash;
    if (stash.head == nullptr || stash.head->generation != p.liveGeneration.load(std::memory_order_relaxed)) {
        // What the stash still holds is of an earlier set-up, or the pool closed.
        freeChain(stash.head);
        stash.head = nullptr;
        uint32_t capacity;
        uint32_t generation;
        if (!refillStash(p, &stash, &capacity, &generation)) {
            return nullptr;
        }
        if (stash.head == nullptr) {
            stash.head = newBuffer(capacity, generation);
            if (stash.head == nullptr) {
                return nullptr;
            }
        }
    }
    VIDEO_PACKET* packet = stash.head;
    stash.head = packet->next;
    packet->next = nullptr;
    packet->previous = nullptr;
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

int videoPacketCapacity() {
    PacketPool& p = pool();
    PltLockGuard guard(&p.lock);
    return static_cast<int>(p.capacity);
}
