#include "AudioStream.h"
#include "AudioStreamInternal.h"

#include "BlockingQueue.h"
#include "ByteOrder.h"
#include "connection/Connection.h"
#include "connection/StreamPing.h"
#include "CoreLog.h"
#include "Crypto.h"
#include "PlatformSockets.h"
#include "PlatformThreads.h"
#include "RtpAudioQueue.h"
#include "SocketErrors.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kPingIntervalMs = 500;
constexpr size_t kPingPayloadLength = sizeof(ConnectionState::audioPingPayload);
static_assert(kPingPayloadLength == STREAM_PING_PAYLOAD_LENGTH);
constexpr int kPacketQueueCapacity = 30;
// Audio of the first half second is discarded so that playback starts in step with the stream.
constexpr int kResyncPeriodMs = 500;
constexpr int kSamplesPerMs = 48;

struct AudioStream {
    int socket = PLT_INVALID_SOCKET;
    STREAM_PING ping;
    PLT_THREAD receiveThread;
    PLT_THREAD decoderThread;
    bool receiveThreadRunning = false;
    bool decoderThreadRunning = false;

    // Receive thread -> decoder thread; open between audioStreamInit and audioStreamCleanup. The renderer
    // reads its count at any time (ScGetPendingAudioDurationMs), so it lives as long as the process.
    BLOCKING_QUEUE packetQueue = lifetimeQueue();
    // Used by the receive thread only.
    RTP_AUDIO_QUEUE rtpQueue{};

    // Used by the thread that submits (decoder thread, or receive thread with direct submit).
    CIPHER_CONTEXT* decryptionContext = nullptr;
    uint32_t keyId = 0;
    uint16_t lastSequenceNumber = 0;

    std::atomic<bool> receivedData{false};
};

AudioStream s;

bool hasPingPayload() {
    static constexpr char kNone[kPingPayloadLength] = {};
    return memcmp(connectionState.audioPingPayload, kNone, kPingPayloadLength) != 0;
}

bool submitsDirectly() {
    return (connectionState.audioCallbacks.capabilityFlags & CAPABILITY_DIRECT_SUBMIT) != 0;
}

uint16_t sequenceNumberOf(const uint8_t* packet) {
    return readBe16(packet + 2);
}

// Stops and joins AudioPing, then closes the socket it sends on, once.
void stopPingAndCloseSocket() {
    stopStreamPing(&s.ping);
    if (s.socket != PLT_INVALID_SOCKET) {
        closeSocket(s.socket);
        s.socket = PLT_INVALID_SOCKET;
    }
}

} // namespace

void decryptAndSubmitAudio(const AUDIO_PACKET_ENTRY& entry) {
    const AUDIO_OUTPUT_CALLBACKS& audio = connectionState.audioCallbacks;
    if (entry.length == 0) {
        audio.submitAudioPacket(nullptr, 0);
        return;
    }
    const uint16_t sequenceNumber = sequenceNumberOf(entry.packet);
    if (s.lastSequenceNumber != 0 && sequenceNumber != static_cast<uint16_t>(s.lastSequenceNumber + 1)) {
        coreLog("Network dropped audio data (expected %d, but received %d)\n",
                static_cast<uint16_t>(s.lastSequenceNumber + 1), sequenceNumber);
    }
    s.lastSequenceNumber = sequenceNumber;

    const auto* payload = entry.packet + RTP_AUDIO_HEADER_SIZE;
    const int payloadLength = int(entry.length) - RTP_AUDIO_HEADER_SIZE;
    if (!connectionState.audioEncryptionOn) {
        audio.submitAudioPacket(reinterpret_cast<const char*>(payload), payloadLength);
        return;
    }
    unsigned char iv[16] = {};
    const uint32_t ivWord = s.keyId + sequenceNumber;
    writeBe32(iv, ivWord);
    unsigned char plaintext[AUDIO_PACKET_BUFFER_SIZE + 16];
    int plaintextLength = 0;
    if (!decryptMessage(s.decryptionContext, ALGORITHM_AES_CBC, CIPHER_FLAG_RESET_IV | CIPHER_FLAG_FINISH,
                        connectionState.settings.sessionAesKey, 16, iv, sizeof(iv), nullptr, 0, payload,
                        payloadLength, plaintext, sizeof(plaintext), &plaintextLength)) {
        coreLog("Failed to decrypt audio packet (sequence number: %u)\n", unsigned(sequenceNumber));
        return;
    }
    audio.submitAudioPacket(reinterpret_cast<const char*>(plaintext), plaintextLength);
}

namespace {

void freeEntries(QUEUE_ENTRY* chain) {
    while (chain != nullptr) {
        QUEUE_ENTRY* next = chain->next;
        delete static_cast<AUDIO_PACKET_ENTRY*>(chain->data);
        chain = next;
    }
}

void handOn(std::unique_ptr<AUDIO_PACKET_ENTRY> entry) {
    if (submitsDirectly()) {
        decryptAndSubmitAudio(*entry);
        return;
    }
    AUDIO_PACKET_ENTRY* raw = entry.get();
    int result = offerQueue(&s.packetQueue, raw, &raw->link);
    if (result == QUEUE_FULL) {
        coreLog("Audio packet queue overflow\n");
        freeEntries(flushQueue(&s.packetQueue));
        result = offerQueue(&s.packetQueue, raw, &raw->link);
    }
    if (result == QUEUE_OK) {
        entry.release();
    }
}

void audioReceiveThread(void*) {
    const int packetDuration = connectionState.audioPacketDuration;
    int resync = kResyncPeriodMs / packetDuration;
    // Without a socket time-out the receive waits for each datagram itself.
    const bool useWait = setRecvTimeout(s.socket, UDP_RECV_WAIT_MS) != 0;
    int waitedMs = 0;
    std::unique_ptr<AUDIO_PACKET_ENTRY> entry;
    while (!isThreadInterrupted(&s.receiveThread)) {
        if (entry == nullptr) {
            entry.reset(new (std::nothrow) AUDIO_PACKET_ENTRY);
            if (entry == nullptr) {
                coreLog("Audio Receive: malloc() failed\n");
                reportTermination(SC_ERR_GENERIC);
                break;
            }
        }
        const int length = recvUdpSocket(s.socket, reinterpret_cast<char*>(entry->packet),
                                         AUDIO_PACKET_BUFFER_SIZE, useWait);
        if (length == UDP_RECV_TIMED_OUT) {
            if (!s.receivedData.load()) {
                waitedMs += UDP_RECV_WAIT_MS;
            } else {
                // A pause in the stream: what comes next is played at once.
                resync = 0;
            }
            continue;
        }
        if (length < 0) {
            const int error = socketLastError();
            coreLog("Audio Receive: recvUdpSocket() failed: %d\n", error);
            reportTermination(error != 0 ? error : SC_ERR_GENERIC);
            break;
        }
        // Empty datagrams too: they are no pause in the stream.
        if (length < RTP_AUDIO_HEADER_SIZE) {
            continue;
        }
        if (!s.receivedData.load()) {
            s.receivedData.store(true);
            coreLog("Received first audio packet after %d ms\n", waitedMs);
            coreLog("Initial audio resync period: %d milliseconds\n", resync * packetDuration);
        }
        if (resync > 0) {
            if (entry->packet[1] == RTP_PAYLOAD_TYPE_AUDIO) {
                --resync;
            }
            continue;
        }

        switch (rtpAudioQueueAddPacket(&s.rtpQueue, entry->packet, uint32_t(length))) {
        case RTPQ_RET_DELIVER_NOW:
            entry->length = uint32_t(length);
            handOn(std::move(entry));
            break;
        case RTPQ_RET_READY:
            while (auto ready = rtpAudioQueueNextPacket(&s.rtpQueue)) {
                handOn(std::move(ready));
            }
            break;
        case RTPQ_RET_DROP:
            break;
        }
    }
}

void audioDecoderThread(void*) {
    while (!isThreadInterrupted(&s.decoderThread)) {
        void* data = nullptr;
        const int result = waitQueue(&s.packetQueue, &data);
        if (result == QUEUE_CLOSED) {
            break;
        }
        if (result == QUEUE_OK) {
            std::unique_ptr<AUDIO_PACKET_ENTRY> entry(static_cast<AUDIO_PACKET_ENTRY*>(data));
            decryptAndSubmitAudio(*entry);
        }
    }
}

void stopReceiveThreads() {
    if (s.receiveThreadRunning) {
        interruptThread(&s.receiveThread);
    }
    if (s.decoderThreadRunning) {
        shutdownQueue(&s.packetQueue);
        interruptThread(&s.decoderThread);
    }
    if (s.receiveThreadRunning) {
        joinThread(&s.receiveThread);
        s.receiveThreadRunning = false;
    }
    if (s.decoderThreadRunning) {
        joinThread(&s.decoderThread);
        s.decoderThreadRunning = false;
    }
}

uint32_t readKeyId(const uint8_t* iv) {
    return readBe32(iv);
}

} // namespace

AudioStreamThreadStarter audioStreamThreadStarter = createThread;

int audioStreamInit() {
    // Whatever an earlier initialisation left behind is released first.
    audioStreamCleanup();
    s.receiveThreadRunning = false;
    s.decoderThreadRunning = false;
    s.receivedData.store(false);
    s.lastSequenceNumber = 0;
    s.keyId = readKeyId(connectionState.settings.sessionAesIv);

    s.decryptionContext = createCipherContext();
    if (s.decryptionContext == nullptr || rtpAudioQueueInit(&s.rtpQueue, connectionState.audioPacketDuration,
                                                            hostVersionAtLeast(7, 1, 415)) != 0) {
        destroyCipherContext(s.decryptionContext);
        s.decryptionContext = nullptr;
        return SC_ERR_GENERIC;
    }
    reopenQueue(&s.packetQueue, kPacketQueueCapacity);
    return 0;
}

void audioStreamCleanup() {
    stopPingAndCloseSocket();
    destroyCipherContext(s.decryptionContext);
    s.decryptionContext = nullptr;
    freeEntries(closeQueue(&s.packetQueue));
    rtpAudioQueueCleanup(&s.rtpQueue);
}

int startAudioPing() {
    const ConnectionState& c = connectionState;
    s.socket = bindUdpSocket(c.remoteAddress.ss_family, &c.localAddress, c.localAddressLength, 0);
    if (s.socket == PLT_INVALID_SOCKET) {
        return socketLastError();
    }
    // A lost ping is made good by the next one: send failures are not logged.
    const STREAM_PING_SETTINGS ping = {
        .threadName = "AudioPing",
        .socket = s.socket,
        .remoteAddress = &c.remoteAddress,
        .remoteAddressLength = c.remoteAddressLength,
        .port = c.audioPort,
        .payload = hasPingPayload() ? c.audioPingPayload : nullptr,
        .intervalMs = kPingIntervalMs,
        .failureLogName = nullptr,
        .startThread = audioStreamThreadStarter,
    };
    return startStreamPing(&s.ping, ping);
}

int audioStreamStart(void* audioContext, int audioFlags) {
    const ConnectionState& c = connectionState;
    const AUDIO_OUTPUT_CALLBACKS& audio = c.audioCallbacks;
    OPUS_STREAM_LAYOUT layout = c.highQualityAudio ? c.highQualityOpusLayout : c.normalOpusLayout;
    layout.samplesPerFrame = c.audioPacketDuration * kSamplesPerMs;
    int error = audio.setup(c.settings.audioConfiguration, &layout, audioContext, audioFlags);
    if (error != 0) {
        return error;
    }
    s.rtpQueue.packetDurationMs = c.audioPacketDuration;

    audio.start();
    error = audioStreamThreadStarter("AudioRecv", audioReceiveThread, nullptr, &s.receiveThread);
    s.receiveThreadRunning = error == 0;
    if (error == 0 && !submitsDirectly()) {
        error = audioStreamThreadStarter("AudioDec", audioDecoderThread, nullptr, &s.decoderThread);
        s.decoderThreadRunning = error == 0;
    }
    if (error != 0) {
        audio.stop();
        stopReceiveThreads();
        // The ping thread sends on the socket: it ends before the socket is closed, and the socket is
        // closed only here, so the stage's clean-up finds nothing left to close.
        stopPingAndCloseSocket();
        audio.cleanup();
        return error;
    }
    return 0;
}

void audioStreamStop() {
    if (!s.receivedData.load()) {
        coreLog("No audio traffic was ever received from the host!\n");
    }
    const AUDIO_OUTPUT_CALLBACKS& audio = connectionState.audioCallbacks;
    audio.stop();
    stopReceiveThreads();
    audio.cleanup();
}

int ScGetPendingAudioDurationMs(void) {
    return queueCount(&s.packetQueue) * connectionState.audioPacketDuration;
}
