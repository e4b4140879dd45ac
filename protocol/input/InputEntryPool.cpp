/*
 * Hands out input entries and takes them back, so that standard-size ones are reused instead of
 * allocated again. An entry and its packet share one memory block; taking one allocates only when
 * the free list has none to give, and recycling puts it back or frees it. Once the list is closed,
 * taking fails and recycling frees.
 */
#include "InputEntryPool.h"

#include "InputPackets.h"

#include <new>

namespace {

static_assert(sizeof(InputEntry) % alignof(InputEntry) == 0, "packet bytes start aligned after the entry");

// One block holds the entry with `room` packet bytes right behind it, where packet() finds them; a
// failed allocation gives null, not an exception.
InputEntry* allocateEntry(size_t room) {
    void* memory = ::operator new(sizeof(InputEntry) + room, std::nothrow);
    if (memory == nullptr) {
        return nullptr;
    }
    InputEntry* entry = new (memory) InputEntry{};
    entry->room = room;
    return entry;
}

void freeEntry(InputEntry* entry) {
    entry->~InputEntry();
    ::operator delete(entry);
}

} // namespace

int initInputEntryPool(InputEntryPool* pool, int capacity) {
    return initQueue(&pool->freeList, capacity) == 0 ? 0 : -1;
}

InputEntry* takeInputEntry(InputEntryPool* pool, size_t room) {
    if (room <= INPUT_PACKET_STANDARD_ROOM) {
        void* data = nullptr;
        switch (pollQueue(&pool->freeList, &data)) {
        case QUEUE_OK:
            return static_cast<InputEntry*>(data);
        case QUEUE_EMPTY:
            return allocateEntry(INPUT_PACKET_STANDARD_ROOM);
        default:
            return nullptr;
        }
    }
    void* head = nullptr;
    // Larger entries never come from the list; the peek only tells whether the pool is shut down.
    if (peekQueue(&pool->freeList, &head) == QUEUE_CLOSED) {
        return nullptr;
    }
    return allocateEntry(room);
}

void recycleInputEntry(InputEntryPool* pool, InputEntry* entry) {
    if (entry->room != INPUT_PACKET_STANDARD_ROOM ||
        offerQueue(&pool->freeList, entry, &entry->link) != QUEUE_OK) {
        freeEntry(entry);
    }
}

void freeInputEntryChain(QUEUE_ENTRY* chain) {
    while (chain != nullptr) {
        // Read before the entry is freed, because the link lies inside it.
        QUEUE_ENTRY* next = chain->next;
        freeEntry(static_cast<InputEntry*>(chain->data));
        chain = next;
    }
}

void shutdownInputEntryPool(InputEntryPool* pool) {
    shutdownQueue(&pool->freeList);
}

void destroyInputEntryPool(InputEntryPool* pool) {
    freeInputEntryChain(cleanupQueue(&pool->freeList));
}
