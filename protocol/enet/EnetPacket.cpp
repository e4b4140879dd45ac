/*
 * Creates, frees and reference-counts packets. A packet starts at count 0, queued commands add
 * references, and the release that brings the count back to 0 destroys it.
 */
#include "EnetPacket.h"

#include "EnetMemory.h"

#include <cstring>

// Without PACKET_NO_ALLOCATE the bytes live in the same block, right after the record.
ENET_PACKET* enetPacketCreate(const void* data, size_t length, uint32_t flags) {
    bool owned = (flags & PACKET_NO_ALLOCATE) == 0;
    auto* packet = static_cast<ENET_PACKET*>(enetMalloc(sizeof(ENET_PACKET) + (owned ? length : 0)));
    packet->referenceCount = 0;
    packet->flags = flags;
    packet->dataLength = length;
    packet->freeCallback = nullptr;
    packet->userData = nullptr;
    if (!owned) {
        packet->data = static_cast<uint8_t*>(const_cast<void*>(data));
    } else if (length == 0) {
        packet->data = nullptr;
    } else {
        // packet + 1 is the first byte after the record, so the one enetFree in enetPacketDestroy
        // frees both.
        packet->data = reinterpret_cast<uint8_t*>(packet + 1);
        if (data != nullptr) {
            memcpy(packet->data, data, length);
        }
    }
    return packet;
}

void enetPacketDestroy(ENET_PACKET* packet) {
    if (packet == nullptr) {
        return;
    }
    if (packet->freeCallback != nullptr) {
        packet->freeCallback(packet);
    }
    enetFree(packet);
}

void enetPacketRelease(ENET_PACKET* packet, bool sent) {
    // The count must be at least 1 here: from 0 the unsigned decrement would wrap instead of
    // reaching 0.
    if (--packet->referenceCount == 0) {
        if (sent) {
            packet->flags |= PACKET_SENT;
        }
        enetPacketDestroy(packet);
    }
}
