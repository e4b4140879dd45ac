// Feeds the RTP video queue (and behind it the depacketizer) a run of datagrams as the receive thread
// hands them over, and takes the decode units as a renderer would.
//
// Input: two bytes of set-up (VideoFuzzSetup.h), then records of [u8 operation][u16 big-endian length]
// [length bytes]. Operation bit 0: take the queued units afterwards; bits 1-2: their decode status (and
// the direct-submit status from then on).
#include "video/RtpVideoQueue.h"
#include "video/VideoPacket.h"
#include "VideoFuzzSetup.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || !setUpVideoFuzzStream(data[0], data[1])) {
        return 0;
    }
    size_t at = 2;
    while (at + 3 <= size) {
        const uint8_t operation = data[at];
        const size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at) {
            break;
        }
        VIDEO_PACKET* packet = allocateVideoPacket();
        if (packet == nullptr) {
            break;
        }
        const size_t kept = length < packet->capacity ? length : packet->capacity;
        memcpy(packet->data, data + at, kept);
        at += length;
        if (kept >= RTP_HEADER_LENGTH) {
            rtpPacketToHostOrder(packet->data);
        }
        setDirectSubmitStatus(uint8_t(operation >> 1));
        if (rtpVideoQueueAddPacket(packet, uint32_t(kept)) != 0) {
            releaseVideoPacket(packet);
        }
        if (operation & 1) {
            drainDecodeUnits(uint8_t(operation >> 1));
        }
    }
    tearDownVideoFuzzStream();
    return 0;
}
