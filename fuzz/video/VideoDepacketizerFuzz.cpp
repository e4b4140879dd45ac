// Feeds the depacketizer in-order data packets directly, as the RTP video queue hands them over, for each
// codec and host version, with the queue's loss reports in between.
//
// Input: two bytes of set-up (VideoFuzzSetup.h), then records of [u8 operation][u16 big-endian length]
// [length bytes]. Operation bits 0-1: 0 a packet (the queue's guarantee holds: at least the RTP and video
// headers), 1 a loss report for the frame number in the record's first 4 bytes (speculative when bit 2 is
// set), 2 take the queued units with the decode status of bits 3-4, 3 set the direct-submit status.
#include "video/RtpVideoQueue.h"
#include "video/VideoDepacketizer.h"
#include "video/VideoPacket.h"
#include "VideoFuzzSetup.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || !setUpVideoFuzzStream(data[0], data[1])) {
        return 0;
    }
    size_t at = 2;
    uint64_t clock = 1000;
    VideoFuzzRecord next;
    while (nextVideoFuzzRecord(data, size, &at, &next)) {
        const uint8_t operation = next.operation;
        const size_t length = next.length;
        const uint8_t* record = next.bytes;
        switch (operation & 3) {
        case 0: {
            VIDEO_PACKET* packet = allocateVideoPacket();
            if (packet == nullptr) {
                return 0;
            }
            const size_t kept = length < packet->capacity ? length : packet->capacity;
            memcpy(packet->data, record, kept);
            if (kept < RTP_HEADER_LENGTH ||
                kept < size_t(rtpHeaderLength(packet->data) + VIDEO_PACKET_HEADER_LENGTH)) {
                releaseVideoPacket(packet);
                break;
            }
            rtpPacketToHostOrder(packet->data);
            uint32_t timestamp;
            memcpy(&timestamp, packet->data + 4, sizeof(timestamp));
            packet->length = uint32_t(kept);
            packet->rtpTimestamp = timestamp;
            packet->presentationTimeUs = uint64_t(timestamp) * 1000 / 90;
            packet->receiveTimeUs = clock += 500;
            if (!processVideoPacket(packet)) {
                releaseVideoPacket(packet);
            }
            break;
        }
        case 1:
            if (length >= 4) {
                uint32_t frame;
                memcpy(&frame, record, sizeof(frame));
                reportUnrecoverableFrame(frame, (operation & 4) != 0);
            }
            break;
        case 2:
            drainDecodeUnits(uint8_t(operation >> 3));
            break;
        default:
            setDirectSubmitStatus(uint8_t(operation >> 3));
            break;
        }
    }
    tearDownVideoFuzzStream();
    return 0;
}
