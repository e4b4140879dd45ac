// Hands datagrams to the encrypted video receive path: each is opened as the receive thread opens it and
// what comes out goes on to the RTP video queue (and behind it the depacketizer).
//
// Input: two bytes of set-up (VideoFuzzSetup.h), then records of [u8 operation][u16 big-endian length]
// [length bytes]. Operation bit 0 set: the bytes are [12-byte IV][u32 little-endian clear frame number]
// [RTP packet], and the packet is sealed under the fixed key with that IV before it is handed in, so the
// decryption succeeds; clear: the bytes are the datagram as it is. Bit 1: take the queued units
// afterwards with the decode status of bits 2-3.
#include "Crypto.h"
#include "video/RtpVideoQueue.h"
#include "video/VideoPacket.h"
#include "video/VideoStreamInternal.h"
#include "VideoFuzzSetup.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kKey[16] = {0x41, 0x52, 0x63, 0x74, 0x85, 0x96, 0xa7, 0xb8,
                              0xc9, 0xda, 0xeb, 0xfc, 0x0d, 0x1e, 0x2f, 0x30};
constexpr int kIvLength = 12;
constexpr int kClearFrameOffset = 12;
constexpr int kTagOffset = 16;
constexpr int kTagLength = 16;

void check(bool condition) {
    if (!condition) {
        abort();
    }
}

// The datagram the host would send for record: IV and clear frame number kept, the RTP packet after
// them encrypted and its tag filled in. Empty when the record is too short to hold the header.
std::vector<uint8_t> seal(CIPHER_CONTEXT* cipher, const uint8_t* record, size_t length) {
    if (length < size_t(kClearFrameOffset + 4)) {
        return {};
    }
    const uint8_t* plain = record + kClearFrameOffset + 4;
    const int plainLength = int(length) - (kClearFrameOffset + 4);
    std::vector<uint8_t> datagram(size_t(VIDEO_ENCRYPTED_HEADER_LENGTH) + size_t(plainLength) + 16);
    memcpy(datagram.data(), record, kClearFrameOffset + 4);
    int written = 0;
    check(encryptMessage(cipher, ALGORITHM_AES_GCM, 0, kKey, 16, datagram.data(), kIvLength,
                         datagram.data() + kTagOffset, kTagLength, plain, plainLength,
                         datagram.data() + VIDEO_ENCRYPTED_HEADER_LENGTH,
                         int(datagram.size()) - VIDEO_ENCRYPTED_HEADER_LENGTH, &written));
    check(written == plainLength);
    datagram.resize(size_t(VIDEO_ENCRYPTED_HEADER_LENGTH) + size_t(written));
    return datagram;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CIPHER_CONTEXT* sealer = createCipherContext();
    static CIPHER_CONTEXT* opener = createCipherContext();
    if (size < 2 || !setUpVideoFuzzStream(data[0], data[1])) {
        return 0;
    }
    size_t at = 2;
    VideoFuzzRecord next;
    while (nextVideoFuzzRecord(data, size, &at, &next)) {
        const uint8_t operation = next.operation;
        const size_t length = next.length;
        const uint8_t* record = next.bytes;
        const bool sealed = (operation & 1) != 0;
        std::vector<uint8_t> datagram =
            sealed ? seal(sealer, record, length) : std::vector<uint8_t>(record, record + length);

        VIDEO_PACKET* packet = allocateVideoPacket();
        if (packet == nullptr) {
            break;
        }
        const uint32_t currentFrame = rtpVideoQueueCurrentFrame();
        const int plainLength =
            openEncryptedVideoDatagram(opener, kKey, datagram.data(), int(datagram.size()), packet->data,
                                       int(packet->capacity), currentFrame);
        if (sealed && !datagram.empty()) {
            const uint8_t* clearFrame = datagram.data() + kClearFrameOffset;
            const uint32_t frame = uint32_t(clearFrame[0]) | uint32_t(clearFrame[1]) << 8 |
                                   uint32_t(clearFrame[2]) << 16 | uint32_t(clearFrame[3]) << 24;
            const size_t expected = datagram.size() - VIDEO_ENCRYPTED_HEADER_LENGTH;
            const bool opens = (frame == 0 || frame >= currentFrame) && expected >= RTP_HEADER_LENGTH &&
                               expected <= packet->capacity;
            check(opens == (plainLength >= 0));
            check(!opens || (size_t(plainLength) == expected &&
                             memcmp(packet->data, record + kClearFrameOffset + 4, expected) == 0));
        }
        check(plainLength < 0 ||
              (plainLength >= RTP_HEADER_LENGTH && uint32_t(plainLength) <= packet->capacity));
        if (plainLength < 0) {
            releaseVideoPacket(packet);
        } else {
            rtpPacketToHostOrder(packet->data);
            if (rtpVideoQueueAddPacket(packet, uint32_t(plainLength)) != 0) {
                releaseVideoPacket(packet);
            }
        }
        if (operation & 2) {
            drainDecodeUnits(uint8_t(operation >> 2));
        }
    }
    tearDownVideoFuzzStream();
    return 0;
}
