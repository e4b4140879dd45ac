#include "VideoPacket.h"

#include "PlatformThreads.h"
#include "PoolCaching.h"

#include <cstdlib>

namespace {

// Enough for the packets of the frames in flight at high resolutions; beyond it released buffers are
// freed (all of them when the pools keep none).
constexpr int kMaxCachedBuffers = POOLS_KEEP_RELEASED_BUFFERS ? 4096 : 0;

struct PacketPool {
    PLT_MUTEX lock;
    VIDEO_PACKET* cached = nullptr; // linked through next
    int cachedCount = 0;
    uint32_t capacity = 0;
    uint32_t generation = 0;
    bool open = false;

    PacketPool() { initMutex(&lock); }
};

// Never destroyed: buffers may come back from any thread at any time, even after the stream ended.
PacketPool& pool() {
    static PacketPool* instance = new PacketPool();
    return *instance;
}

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
    }
    freeChain(stale);
}

VIDEO_PACKET* allocateVideoPacket() {
    PacketPool& p = pool();
    VIDEO_PACKET* packet = nullptr;
    uint32_t capacity;
    uint32_t generation;
    {
        PltLockGuard guard(&p.lock);
        if (!p.open) {
            return nullptr;
        }
        capacity = p.capacity;
        generation = p.generation;
        if (p.cached != nullptr) {
            packet = p.cached;
            p.cached = packet->next;
            p.cachedCount--;
        }
    }
    char* block;
    if (packet != nullptr) {
        block = packet->data;
    } else {
        block = static_cast<char*>(malloc(recordOffset(capacity) + sizeof(VIDEO_PACKET)));
        if (block == nullptr) {
            return nullptr;
        }
        packet = reinterpret_cast<VIDEO_PACKET*>(block + recordOffset(capacity));
    }
    packet->next = nullptr;
    packet->previous = nullptr;
    packet->length = 0;
    packet->isParity = 0;
    packet->entry.next = nullptr;
    packet->data = block;
    packet->capacity = capacity;
    packet->generation = generation;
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
