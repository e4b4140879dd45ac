// Packets: the unit of data that a caller sends or receives on a peer's channel.
#pragma once

#include <cstddef>
#include <cstdint>

enum ENET_PACKET_FLAG : uint32_t {
    PACKET_RELIABLE = 1,
    PACKET_UNSEQUENCED = 2,
    // The bytes belong to the caller: neither copied nor freed.
    PACKET_NO_ALLOCATE = 4,
    // A packet too large for one datagram may go as unreliable fragments.
    PACKET_UNRELIABLE_FRAGMENT = 8,
    // Set when the last reference is dropped after the packet was sent or acknowledged.
    PACKET_SENT = 0x100,
};

struct ENET_PACKET;
using ENET_PACKET_FREE_CALLBACK = void (*)(ENET_PACKET* packet);

struct ENET_PACKET {
    size_t referenceCount;
    uint32_t flags;
    uint8_t* data;
    size_t dataLength;
    ENET_PACKET_FREE_CALLBACK freeCallback; // called with the packet just before it is freed, or null
    void* userData;
};

// A packet of length bytes with reference count 0. Without PACKET_NO_ALLOCATE the bytes are copied from
// data (left unset when data is null; no buffer for length 0); with it, data is used as it is. Never
// null: exhausted memory ends the process.
ENET_PACKET* enetPacketCreate(const void* data, size_t length, uint32_t flags);
// Calls freeCallback when set and frees the packet (its bytes too, unless PACKET_NO_ALLOCATE). Null is
// ignored.
void enetPacketDestroy(ENET_PACKET* packet);
// Drops one reference; at 0 the packet is destroyed, with PACKET_SENT set first when sent is true.
void enetPacketRelease(ENET_PACKET* packet, bool sent);
