// The entries that carry input packets from the queueing calls to the sending thread, and the free list
// that recycles them so that input does not allocate in steady state.
#pragma once

#include "BlockingQueue.h"

#include <cstddef>
#include <cstdint>

// How the sending thread treats an entry.
enum class InputEntryKind : uint8_t {
    Packet,           // sent as it is
    RelativeMove,     // deltas taken from the accumulators when sent
    AbsolutePosition, // latest position taken when sent
    PenMotion,        // pen hover or move: paced, and merged with the same kind queued behind it
    Motion,           // controller motion sample taken from its slot when sent
    ControllerState,  // may be rewritten in place until the sending thread takes it
    Text,             // split into pieces when sent
};

struct InputEntry {
    QUEUE_ENTRY link; // on the input queue or the free list, never both
    size_t room;      // bytes of packet()
    InputEntryKind kind;
    uint8_t channel;     // control-stream channel
    uint8_t packetFlags; // ENet packet flags: 1 reliable, 0 unreliable
    uint8_t controller;  // controller slot of Motion and ControllerState entries
    uint8_t motionType;  // Motion: the slot's type
    uint8_t penEvent;    // PenMotion: event type and pen buttons, for merging
    uint8_t penButtons;

    uint8_t* packet() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct InputEntryPool {
    BLOCKING_QUEUE freeList;
};

// Empty free list of the given capacity. 0 or -1.
int initInputEntryPool(InputEntryPool* pool, int capacity);
// An entry with at least `room` bytes of packet (never less than INPUT_PACKET_STANDARD_ROOM): a pooled
// one when the room is standard and the free list has one, else a new one. Null when the pool has been
// shut down or memory runs out. Its fields other than room are left for the caller.
InputEntry* takeInputEntry(InputEntryPool* pool, size_t room);
// Puts a standard entry back on the free list; frees it when it is larger, or the list is full or shut
// down.
void recycleInputEntry(InputEntryPool* pool, InputEntry* entry);
// Frees a chain of entries linked through their queue links (as flushQueue and cleanupQueue return).
void freeInputEntryChain(QUEUE_ENTRY* chain);
// From now on takeInputEntry fails and recycled entries are freed.
void shutdownInputEntryPool(InputEntryPool* pool);
// Frees the pooled entries and the list itself.
void destroyInputEntryPool(InputEntryPool* pool);
