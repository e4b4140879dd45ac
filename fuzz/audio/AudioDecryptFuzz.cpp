// Hands packets, as the RTP audio queue hands them on, to the audio stream's decrypt-and-submit step and
// checks what reaches the renderer.
//
// Input: byte 0 bit 0: audio encryption on; bit 1: the records are datagrams that go through an RTP
// audio queue first, as on the receive thread.
// Direct records: [u8 flags][u16 big-endian sequence number][u16 big-endian length][length bytes]. Flags
// bit 0: a lost packet (nothing else is read); bit 1: the bytes are a payload that is sealed (AES-128-CBC
// under the fixed key and the stream's IV for that sequence number) before it is handed in, so the
// decryption succeeds; otherwise the bytes are the payload after the RTP header as it is.
// Queued records: [u8 flags][u16 big-endian length][length bytes], a whole datagram; flags bit 1 seals
// the payload of an audio data packet (payload type 97) under its sequence number.
#include "audio/AudioStream.h"
#include "audio/AudioStreamInternal.h"
#include "audio/RtpAudioQueue.h"
#include "connection/Connection.h"
#include "CoreLog.h"
#include "Crypto.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint8_t kKey[16] = {0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f, 0xf0, 0xe1,
                              0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87, 0x78, 0x69};
constexpr uint8_t kIv[16] = {0xfe, 0xdc, 0xba, 0x98};
constexpr uint32_t kKeyId = 0xfedcba98;

void check(bool condition) {
    if (!condition) {
        abort();
    }
}

struct Submission {
    bool made = false;
    bool lost = false;
    std::vector<uint8_t> bytes;
};
Submission g_submission;

void submitAudioPacket(const char* data, int length) {
    check(!g_submission.made && length >= 0 && (data != nullptr || length == 0));
    g_submission.made = true;
    g_submission.lost = data == nullptr;
    g_submission.bytes.assign(data, data + length);
}

std::vector<uint8_t> seal(CIPHER_CONTEXT* cipher, uint16_t sequenceNumber, const uint8_t* plain, int length) {
    unsigned char iv[16] = {};
    const uint32_t ivWord = kKeyId + sequenceNumber;
    iv[0] = uint8_t(ivWord >> 24);
    iv[1] = uint8_t(ivWord >> 16);
    iv[2] = uint8_t(ivWord >> 8);
    iv[3] = uint8_t(ivWord);
    const int flags = CIPHER_FLAG_RESET_IV | CIPHER_FLAG_FINISH;
    std::vector<uint8_t> sealed(size_t(cipherMaxCiphertextLength(ALGORITHM_AES_CBC, flags, length)));
    int written = 0;
    check(encryptMessage(cipher, ALGORITHM_AES_CBC, flags, kKey, 16, iv, sizeof(iv), nullptr, 0, plain,
                         length, sealed.data(), int(sealed.size()), &written));
    sealed.resize(size_t(written));
    return sealed;
}

uint64_t g_nowUs = 0;

uint64_t fuzzNow() {
    return g_nowUs;
}

// Room for a payload after the RTP header, less a block of padding when it is sealed.
constexpr size_t kRoom = AUDIO_PACKET_BUFFER_SIZE - RTP_AUDIO_HEADER_SIZE;
constexpr size_t kSealedRoom = kRoom - 16;

CIPHER_CONTEXT* sealer() {
    static CIPHER_CONTEXT* context = createCipherContext();
    return context;
}

// What the queue hands on may be lost entries, rebuilt packets or packets of any payload type; each must
// reach the renderer at most once and cleanly.
void submitQueued(const AUDIO_PACKET_ENTRY& entry) {
    g_submission = Submission{};
    decryptAndSubmitAudio(entry);
}

void fuzzThroughQueue(const uint8_t* data, size_t size) {
    RTP_AUDIO_QUEUE queue{};
    check(rtpAudioQueueInit(&queue, 5, true) == 0);
    queue.nowMicros = fuzzNow;
    g_nowUs = 0;
    std::vector<uint8_t> datagram;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t flags = data[at];
        size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        length = length < size - at ? length : size - at;
        datagram.assign(data + at, data + at + length);
        at += length;
        g_nowUs += 5000;
        if ((flags & 2) && datagram.size() >= size_t(RTP_AUDIO_HEADER_SIZE) &&
            datagram[1] == RTP_PAYLOAD_TYPE_AUDIO) {
            const uint16_t sequenceNumber = uint16_t(datagram[2] << 8 | datagram[3]);
            const size_t plainLength = std::min(datagram.size() - RTP_AUDIO_HEADER_SIZE, kSealedRoom);
            std::vector<uint8_t> sealed =
                seal(sealer(), sequenceNumber, datagram.data() + RTP_AUDIO_HEADER_SIZE, int(plainLength));
            datagram.resize(RTP_AUDIO_HEADER_SIZE);
            datagram.insert(datagram.end(), sealed.begin(), sealed.end());
        }
        datagram.resize(std::min(datagram.size(), size_t(AUDIO_PACKET_BUFFER_SIZE)));
        if (datagram.size() < size_t(RTP_AUDIO_HEADER_SIZE)) {
            continue;
        }
        switch (rtpAudioQueueAddPacket(&queue, datagram.data(), uint32_t(datagram.size()))) {
        case RTPQ_RET_DELIVER_NOW: {
            auto entry = std::make_unique<AUDIO_PACKET_ENTRY>();
            memcpy(entry->packet, datagram.data(), datagram.size());
            entry->length = uint32_t(datagram.size());
            submitQueued(*entry);
            break;
        }
        case RTPQ_RET_READY:
            while (auto ready = rtpAudioQueueNextPacket(&queue)) {
                submitQueued(*ready);
            }
            break;
        case RTPQ_RET_DROP:
        case RTPQ_RET_NO_MEMORY:
            break;
        }
    }
    rtpAudioQueueCleanup(&queue);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    setCoreLogSink(nullptr);
    ConnectionState& c = connectionState;
    memcpy(c.settings.sessionAesKey, kKey, sizeof(kKey));
    memcpy(c.settings.sessionAesIv, kIv, sizeof(kIv));
    c.audioEncryptionOn = (data[0] & 1) != 0;
    c.audioPacketDuration = 5;
    c.audioCallbacks = AUDIO_OUTPUT_CALLBACKS{};
    c.audioCallbacks.submitAudioPacket = submitAudioPacket;
    check(audioStreamInit() == 0);
    if (data[0] & 2) {
        fuzzThroughQueue(data + 1, size - 1);
        audioStreamCleanup();
        return 0;
    }

    AUDIO_PACKET_ENTRY entry{};
    size_t at = 1;
    while (at + 5 <= size) {
        const uint8_t flags = data[at];
        const uint16_t sequenceNumber = uint16_t(data[at + 1] << 8 | data[at + 2]);
        size_t length = size_t(data[at + 3]) << 8 | data[at + 4];
        at += 5;
        length = length < size - at ? length : size - at;
        const uint8_t* record = data + at;
        at += length;

        memset(entry.packet, 0, RTP_AUDIO_HEADER_SIZE);
        entry.packet[0] = 0x80;
        entry.packet[1] = RTP_PAYLOAD_TYPE_AUDIO;
        entry.packet[2] = uint8_t(sequenceNumber >> 8);
        entry.packet[3] = uint8_t(sequenceNumber);
        const bool sealed = (flags & 2) != 0;
        std::vector<uint8_t> payload;
        if (sealed) {
            payload =
                seal(sealer(), sequenceNumber, record, int(length < kSealedRoom ? length : kSealedRoom));
        } else {
            payload.assign(record, record + (length < kRoom ? length : kRoom));
        }
        if (!payload.empty()) {
            memcpy(entry.packet + RTP_AUDIO_HEADER_SIZE, payload.data(), payload.size());
        }
        entry.length = (flags & 1) ? 0 : uint32_t(RTP_AUDIO_HEADER_SIZE + payload.size());

        g_submission = Submission{};
        decryptAndSubmitAudio(entry);
        if (entry.length == 0) {
            check(g_submission.made && g_submission.lost);
        } else if (!c.audioEncryptionOn) {
            check(g_submission.made && g_submission.bytes == payload);
        } else if (sealed) {
            check(g_submission.made &&
                  g_submission.bytes.size() == (length < kSealedRoom ? length : kSealedRoom) &&
                  (g_submission.bytes.empty() ||
                   memcmp(g_submission.bytes.data(), record, g_submission.bytes.size()) == 0));
        } else {
            check(!g_submission.made || g_submission.bytes.size() <= payload.size());
        }
    }
    audioStreamCleanup();
    return 0;
}
