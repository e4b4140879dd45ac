// Feeds the RTP audio queue a run of datagrams as the receive thread would, with the clock moving
// between them, and checks what it hands on.
//
// Input: one byte of set-up (bit 0: 10 ms packets, bit 1: host without audio FEC), then records of
// [u8 clock step in ms][u16 big-endian length][length bytes].
#include "audio/RtpAudioQueue.h"

#include <cstdint>
#include <cstdlib>

namespace {

uint64_t g_nowUs = 0;

uint64_t fuzzNow() {
    return g_nowUs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    RTP_AUDIO_QUEUE queue{};
    if (rtpAudioQueueInit(&queue, (data[0] & 1) ? 10 : 5, (data[0] & 2) == 0) != 0) {
        return 0;
    }
    queue.nowMicros = fuzzNow;
    g_nowUs = 0;
    size_t at = 1;
    while (at + 3 <= size) {
        g_nowUs += uint64_t(data[at]) * 1000;
        const size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at) {
            break;
        }
        const RtpAudioQueueResult result = rtpAudioQueueAddPacket(&queue, data + at, uint32_t(length));
        at += length;
        if (result == RTPQ_RET_READY) {
            while (auto entry = rtpAudioQueueNextPacket(&queue)) {
                if (entry->length != 0 && (entry->length < uint32_t(RTP_AUDIO_HEADER_SIZE) ||
                                           entry->length > uint32_t(AUDIO_PACKET_BUFFER_SIZE))) {
                    abort();
                }
            }
        } else if (result != RTPQ_RET_DROP && result != RTPQ_RET_DELIVER_NOW) {
            abort();
        }
    }
    rtpAudioQueueCleanup(&queue);
    return 0;
}
