// The datagram buffers of the video stream. Each buffer holds one RTP packet (up to the capacity set by
// videoPacketPoolInit) followed by its packet record, which travels with the packet from the receive
// socket through the RTP video queue into a decode unit, where it is the packet's buffer entry. Accepted
// packets are never copied.
//
// Buffers come from a process-wide pool so that a steady stream allocates nothing per packet: released
// buffers are kept for reuse (up to a bound) and handed out again. A thread takes them from the pool in
// batches and keeps the rest of a batch for its next allocations (given back when the thread ends).
#pragma once

#include "StreamCore.h"

#include <cstdint>

struct VIDEO_PACKET {
    VIDEO_PACKET* next;
    VIDEO_PACKET* previous;
    char* data;                  // the RTP packet: the start of the buffer
    uint64_t receiveTimeUs;      // when the packet's FEC block began to arrive (set when the block completes)
    uint64_t presentationTimeUs; // rtpTimestamp * 1000 / 90
    uint32_t rtpTimestamp;
    uint32_t length; // bytes of the RTP packet
    uint8_t isParity;
    // The packet as a decode unit's buffer entry; its allocation is this record.
    FRAME_BUFFER_ENTRY entry;
    uint32_t capacity;   // bytes the buffer holds in front of the record
    uint32_t generation; // the pool set-up the buffer came from
};

// Sets the pool up for buffers of `capacity` bytes of packet. Buffers of an earlier set-up that are still
// in use are freed when they come back. Returns 0, or -1 for a capacity below 1.
int videoPacketPoolInit(int capacity);
// Frees the buffers kept for reuse. Buffers still in use stay valid; releasing one later frees it.
void videoPacketPoolCleanup();

// A buffer with `data` pointing at the packet area, its links, length and parity flag cleared (the other
// fields of the record are the filler's to set), or null when memory runs out (or the pool is not set up).
// Any thread.
VIDEO_PACKET* allocateVideoPacket();
// Gives a buffer back. Any thread; null is ignored.
void releaseVideoPacket(VIDEO_PACKET* packet);
// Gives back the chain linked through `next`.
void releaseVideoPacketChain(VIDEO_PACKET* head);
