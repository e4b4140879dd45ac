/*
 * Receives audio datagrams over UDP, runs them through an RTP queue, decrypts them when encryption
 * is on and hands them to the renderer's callbacks. A receive thread reads the socket; what the
 * RTP queue lets through goes straight to the callbacks or, without the direct submit capability,
 * through a bounded queue to a decoder thread. A ping thread sends on the same socket, and all of
 * them share one static stream object. The calls go in the order audioStreamInit, startAudioPing,
 * which creates the socket, audioStreamStart, audioStreamStop and audioStreamCleanup, which closes
 * it.
 */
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

namespace {

constexpr int kPingIntervalMs = 500;
constexpr size_t kPingPayloadLength = sizeof(ConnectionState::audioPingPayload);
static_assert(kPingPayloadLength == STREAM_PING_PAYLOAD_LENGTH);
// Bounds the delay a slow renderer can build up: with 5 ms packets, 30 entries hold 150 ms of
// audio.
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
    // Base of the per-packet IV, to which the sequence number is added.
    uint32_t keyId = 0;
    // 0 also means that no packet has been submitted yet, which skips the gap check.
    uint16_t lastSequenceNumber = 0;

    // Atomic because the receive thread sets it while audioStreamStop reads it from the caller's
    // thread.
    std::atomic<bool> receivedData{false};
};

AudioStream audioStream;

// A payload of nothing but zero bytes counts as absent; startAudioPing then passes a null payload.
bool hasPingPayload() {
    static constexpr char kNone[kPingPayloadLength] = {};
    return memcmp(connectionState.audioPingPayload, kNone, kPingPayloadLength) != 0;
}

bool submitsDirectly() {
    return (connectionState.audioCallbacks.capabilityFlags & CAPABILITY_DIRECT_SUBMIT) != 0;
}

// The number sits in bytes 2 and 3, high byte first: 0x12 0x34 gives 0x1234. The packet must hold
// at least four bytes.
uint16_t sequenceNumberOf(const uint8_t* packet) {
    return readBe16(packet + 2);
}

// Stops and joins AudioPing, then closes the socket it sends on, once.
void stopPingAndCloseSocket() {
    stopStreamPing(&audioStream.ping);
    if (audioStream.socket != PLT_INVALID_SOCKET) {
        closeSocket(audioStream.socket);
        audioStream.socket = PLT_INVALID_SOCKET;
    }
}

} // namespace

// Runs on one thread at a time, the decoder thread or the receive thread, because it changes
// lastSequenceNumber and uses the one decryption context without a lock.
void decryptAndSubmitAudio(const AUDIO_PACKET_ENTRY& entry) {
    const AUDIO_OUTPUT_CALLBACKS& audio = connectionState.audioCallbacks;
    // Zero-length entries come out of the RTP queue, since the receive loop drops datagrams
    // shorter than the header. The renderer gets a null packet in their place, and
    // lastSequenceNumber stays as it was.
    if (entry.length == 0) {
        audio.submitAudioPacket(nullptr, 0);
        return;
    }
    const uint16_t sequenceNumber = sequenceNumberOf(entry.packet);
    // The cast keeps the sum in 16 bits, so after 65535 the expected number is 0 and not 65536. A
    // gap is only logged; the packet is still submitted.
    if (audioStream.lastSequenceNumber != 0 && sequenceNumber != static_cast<uint16_t>(audioStream.lastSequenceNumber + 1)) {
        coreLog("Network dropped audio data (expected %d, but received %d)\n",
                static_cast<uint16_t>(audioStream.lastSequenceNumber + 1), sequenceNumber);
    }
    audioStream.lastSequenceNumber = sequenceNumber;

    const auto* payload = entry.packet + RTP_AUDIO_HEADER_SIZE;
    const int payloadLength = int(entry.length) - RTP_AUDIO_HEADER_SIZE;
    if (!connectionState.audioEncryptionOn) {
        audio.submitAudioPacket(reinterpret_cast<const char*>(payload), payloadLength);
        return;
    }
    // The first four bytes hold keyId plus the sequence number in big-endian order and the other
    // twelve stay zero. With keyId 0x01020304 and sequence number 5 they are 01 02 03 09. The sum
    // wraps at 32 bits.
    unsigned char iv[16] = {};
    const uint32_t ivWord = audioStream.keyId + sequenceNumber;
    writeBe32(iv, ivWord);
    unsigned char plaintext[AUDIO_PACKET_BUFFER_SIZE + 16];
    int plaintextLength = 0;
    // Resetting the IV and finishing in each call makes every packet decrypt on its own, so a lost
    // one does not spoil the next.
    if (!decryptMessage(audioStream.decryptionContext, ALGORITHM_AES_CBC, CIPHER_FLAG_RESET_IV | CIPHER_FLAG_FINISH,
                        connectionState.settings.sessionAesKey, 16, iv, sizeof(iv), nullptr, 0, payload,
                        payloadLength, plaintext, sizeof(plaintext), &plaintextLength)) {
        coreLog("Failed to decrypt audio packet (sequence number: %u)\n", unsigned(sequenceNumber));
        return;
    }
    audio.submitAudioPacket(reinterpret_cast<const char*>(plaintext), plaintextLength);
}

namespace {

// The link is part of the entry, so next has to be read before the entry is freed.
void freeEntries(QUEUE_ENTRY* chain) {
    while (chain != nullptr) {
        QUEUE_ENTRY* next = chain->next;
        freeAudioPacketEntry(static_cast<AUDIO_PACKET_ENTRY*>(chain->data));
        chain = next;
    }
}

// Takes ownership of the entry. On direct submit it is freed on return; otherwise it passes to the
// queue only if the offer succeeds.
void handOn(AudioPacketEntryPtr entry) {
    if (submitsDirectly()) {
        decryptAndSubmitAudio(*entry);
        return;
    }
    AUDIO_PACKET_ENTRY* raw = entry.get();
    int result = offerQueue(&audioStream.packetQueue, raw, &raw->link);
    // A full queue is emptied as a whole and the new packet offered again, so playback skips the
    // backlog and goes on with the newest audio instead of staying late.
    if (result == QUEUE_FULL) {
        coreLog("Audio packet queue overflow\n");
        freeEntries(flushQueue(&audioStream.packetQueue));
        result = offerQueue(&audioStream.packetQueue, raw, &raw->link);
    }
    // Only an accepted entry is let go, as the decoder thread then frees it. On any other result,
    // such as a closed queue, the smart pointer frees it here.
    if (result == QUEUE_OK) {
        entry.release();
    }
}

// Memory ran out on the receive path: the stream cannot go on.
void endForLackOfMemory() {
    coreLog("Audio Receive: malloc() failed\n");
    reportTermination(SC_ERR_GENERIC);
}

void audioReceiveThread(void*) {
    const int packetDuration = connectionState.audioPacketDuration;
    // Counted in packets: 500 ms at 5 ms per packet makes 100 packets to discard.
    int resync = kResyncPeriodMs / packetDuration;
    // Without a socket time-out the receive waits for each datagram itself.
    const bool useWait = setRecvTimeout(audioStream.socket, UDP_RECV_WAIT_MS) != 0;
    int waitedMs = 0;
    AudioPacketEntryPtr entry;
    while (!isThreadInterrupted(&audioStream.receiveThread)) {
        // A new entry is needed only after the last one was handed on. Paths that continue without
        // doing so reuse the buffer, and the next receive overwrites it.
        if (entry == nullptr) {
            entry.reset(allocateAudioPacketEntry());
            if (entry == nullptr) {
                endForLackOfMemory();
                break;
            }
        }
        const int length = recvUdpSocket(audioStream.socket, reinterpret_cast<char*>(entry->packet),
                                         AUDIO_PACKET_BUFFER_SIZE, useWait);
        if (length == UDP_RECV_TIMED_OUT) {
            // Time-outs before the first packet only add up the waiting time for the log.
            if (!audioStream.receivedData.load()) {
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
            // An error code of 0 is replaced, so that a failed receive is not reported as a
            // termination without error.
            reportTermination(error != 0 ? error : SC_ERR_GENERIC);
            break;
        }
        // Empty datagrams too: they are no pause in the stream.
        if (length < RTP_AUDIO_HEADER_SIZE) {
            continue;
        }
        if (!audioStream.receivedData.load()) {
            audioStream.receivedData.store(true);
            coreLog("Received first audio packet after %d ms\n", waitedMs);
            coreLog("Initial audio resync period: %d milliseconds\n", resync * packetDuration);
        }
        if (resync > 0) {
            // Only packets of the audio payload type carry playing time, so others are discarded
            // without shortening the period.
            if (entry->packet[1] == RTP_PAYLOAD_TYPE_AUDIO) {
                --resync;
            }
            continue;
        }

        switch (rtpAudioQueueAddPacket(&audioStream.rtpQueue, entry->packet, uint32_t(length))) {
        case RTPQ_RET_DELIVER_NOW:
            entry->length = uint32_t(length);
            handOn(std::move(entry));
            break;
        case RTPQ_RET_READY:
            // One datagram can make several entries ready, so the queue is drained before the next
            // receive. The received entry stays with this loop.
            while (auto ready = rtpAudioQueueNextPacket(&audioStream.rtpQueue)) {
                handOn(std::move(ready));
            }
            break;
        case RTPQ_RET_DROP:
        case RTPQ_RET_NO_MEMORY:
            break;
        }
        // Checked after the switch so that entries already ready are still handed on. Here break
        // leaves the receive loop.
        if (audioStream.rtpQueue.outOfMemory) {
            endForLackOfMemory();
            break;
        }
    }
}

void audioDecoderThread(void*) {
    while (!isThreadInterrupted(&audioStream.decoderThread)) {
        void* data = nullptr;
        const int result = waitQueue(&audioStream.packetQueue, &data);
        if (result == QUEUE_CLOSED) {
            break;
        }
        // Other results, such as an interrupted wait, lead back to the check of the loop
        // condition.
        if (result == QUEUE_OK) {
            AudioPacketEntryPtr entry(static_cast<AUDIO_PACKET_ENTRY*>(data));
            decryptAndSubmitAudio(*entry);
        }
    }
}

// Both threads are told to end before either is joined, so their shutdown times overlap. The queue
// is shut down because the decoder thread may be blocked in waitQueue. The running flags make a
// second call harmless.
void stopReceiveThreads() {
    if (audioStream.receiveThreadRunning) {
        interruptThread(&audioStream.receiveThread);
    }
    if (audioStream.decoderThreadRunning) {
        shutdownQueue(&audioStream.packetQueue);
        interruptThread(&audioStream.decoderThread);
    }
    if (audioStream.receiveThreadRunning) {
        joinThread(&audioStream.receiveThread);
        audioStream.receiveThreadRunning = false;
    }
    if (audioStream.decoderThreadRunning) {
        joinThread(&audioStream.decoderThread);
        audioStream.decoderThreadRunning = false;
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
    audioStream.receiveThreadRunning = false;
    audioStream.decoderThreadRunning = false;
    audioStream.receivedData.store(false);
    audioStream.lastSequenceNumber = 0;
    audioStream.keyId = readKeyId(connectionState.settings.sessionAesIv);

    audioStream.decryptionContext = createCipherContext();
    // The RTP queue is set up only if the cipher context exists. The packet queue is reopened
    // last, so a failed initialisation leaves it closed.
    if (audioStream.decryptionContext == nullptr || rtpAudioQueueInit(&audioStream.rtpQueue, connectionState.audioPacketDuration,
                                                            hostVersionAtLeast(7, 1, 415)) != 0) {
        destroyCipherContext(audioStream.decryptionContext);
        audioStream.decryptionContext = nullptr;
        return SC_ERR_GENERIC;
    }
    reopenQueue(&audioStream.packetQueue, kPacketQueueCapacity);
    return 0;
}

void audioStreamCleanup() {
    stopPingAndCloseSocket();
    destroyCipherContext(audioStream.decryptionContext);
    audioStream.decryptionContext = nullptr;
    freeEntries(closeQueue(&audioStream.packetQueue));
    rtpAudioQueueCleanup(&audioStream.rtpQueue);
}

// Must run before audioStreamStart, whose receive thread reads from the socket bound here. Returns
// 0 or an error code.
int startAudioPing() {
    const ConnectionState& c = connectionState;
    audioStream.socket = bindUdpSocket(c.remoteAddress.ss_family, &c.localAddress, c.localAddressLength, 0);
    if (audioStream.socket == PLT_INVALID_SOCKET) {
        return socketLastError();
    }
    // A lost ping is made good by the next one: send failures are not logged.
    const STREAM_PING_SETTINGS ping = {
        .threadName = "AudioPing",
        .socket = audioStream.socket,
        .remoteAddress = &c.remoteAddress,
        .remoteAddressLength = c.remoteAddressLength,
        .port = c.audioPort,
        .payload = hasPingPayload() ? c.audioPingPayload : nullptr,
        .intervalMs = kPingIntervalMs,
        .failureLogName = nullptr,
        .startThread = audioStreamThreadStarter,
    };
    return startStreamPing(&audioStream.ping, ping);
}

int audioStreamStart(void* audioContext, int audioFlags) {
    const ConnectionState& c = connectionState;
    const AUDIO_OUTPUT_CALLBACKS& audio = c.audioCallbacks;
    OPUS_STREAM_LAYOUT layout = c.highQualityAudio ? c.highQualityOpusLayout : c.normalOpusLayout;
    // Changes the local copy of the layout only. At 48 samples per ms, a 5 ms packet has 240
    // samples per frame.
    layout.samplesPerFrame = c.audioPacketDuration * kSamplesPerMs;
    int error = audio.setup(c.settings.audioConfiguration, &layout, audioContext, audioFlags);
    // No thread has been started yet; the socket and the ping thread are left to
    // audioStreamCleanup.
    if (error != 0) {
        return error;
    }
    // Set before the receive thread starts, because from then on that thread alone uses the RTP
    // queue.
    audioStream.rtpQueue.packetDurationMs = c.audioPacketDuration;

    audio.start();
    error = audioStreamThreadStarter("AudioRecv", audioReceiveThread, nullptr, &audioStream.receiveThread);
    audioStream.receiveThreadRunning = error == 0;
    // With direct submit the receive thread calls the renderer itself, so no decoder thread is
    // started.
    if (error == 0 && !submitsDirectly()) {
        error = audioStreamThreadStarter("AudioDec", audioDecoderThread, nullptr, &audioStream.decoderThread);
        audioStream.decoderThreadRunning = error == 0;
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

// The renderer's cleanup comes after the joins, since either thread may still be submitting until
// then. Ping and socket live on until audioStreamCleanup, which also frees packets left in the
// queue.
void audioStreamStop() {
    if (!audioStream.receivedData.load()) {
        coreLog("No audio traffic was ever received from the host!\n");
    }
    const AUDIO_OUTPUT_CALLBACKS& audio = connectionState.audioCallbacks;
    audio.stop();
    stopReceiveThreads();
    audio.cleanup();
}

// Four queued packets of 5 ms give 20 ms. Packets held in the RTP queue or already given to the
// renderer are not counted, and with direct submit nothing enters this queue.
int ScGetPendingAudioDurationMs(void) {
    return queueCount(&audioStream.packetQueue) * connectionState.audioPacketDuration;
}
