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
    VideoFuzzRecord next;
    while (nextVideoFuzzRecord(data, size, &at, &next)) {
        const uint8_t operation = next.operation;
        const size_t length = next.length;
        VIDEO_PACKET* packet = allocateVideoPacket();
        if (packet == nullptr) {
            break;
        }
        const size_t kept = length < packet->capacity ? length : packet->capacity;
        memcpy(packet->data, next.bytes, kept);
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
