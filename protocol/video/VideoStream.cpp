/*
 * Runs the video stream's receiving side on one process-wide videoStream record. Init builds the
 * packet pool, depacketizer, queue and cipher context, start binds the socket and launches the
 * threads, stop joins them and cleanup frees what init built, so the calls belong in that order.
 * The receive thread reads a datagram into a pooled packet, or decrypts it into one from a scratch
 * buffer, and offers it to the RTP queue; the decoder thread waits for finished units and submits
 * them. Two atomic flags drive the watchdogs.
 */
#include "VideoStream.h"
#include "VideoStreamInternal.h"

#include "ByteOrder.h"
#include "connection/Connection.h"
#include "connection/StreamPing.h"
#include "CoreLog.h"
#include "Crypto.h"
#include "DecodeUnitQueue.h"
#include "PlatformSockets.h"
#include "PlatformThreads.h"
#include "RtpVideoQueue.h"
#include "SocketErrors.h"
#include "VideoDepacketizer.h"
#include "VideoPacket.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr VideoStreamTimeouts kDefaultTimeouts = {
    .noTrafficMs = 10000,
    .noFrameMs = 10000,
    .pingIntervalMs = 500,
    .firstFrameConnectSec = 10,
};

constexpr uint16_t kFirstFramePort = 47996;
// The socket's receive buffer holds this many datagrams.
constexpr int kReceiveBufferPackets = 2048;

// Encrypted datagrams: the GCM IV, the frame number in clear, the tag, then the RTP packet.
constexpr int kEncryptedIvLength = 12;
constexpr int kEncryptedFrameNumberOffset = 12;
constexpr int kEncryptedTagOffset = 16;
constexpr int kEncryptedTagLength = 16;
constexpr int kEncryptedHeaderLength = VIDEO_ENCRYPTED_HEADER_LENGTH;

// Sockets, thread handles and running flags are plain fields that start and stop change, so those
// two must not overlap. The atomics are shared with running threads.
struct VideoStream {
    int rtpSocket = PLT_INVALID_SOCKET;
    int firstFrameSocket = PLT_INVALID_SOCKET;
    PLT_THREAD receiveThread;
    PLT_THREAD decoderThread;
    STREAM_PING ping;
    bool receiveThreadRunning = false;
    bool decoderThreadRunning = false;
    CIPHER_CONTEXT* decryptionContext = nullptr;
    std::atomic<bool> receivedDataFromPeer{false};
    std::atomic<bool> receivedFullFrame{false};
};

VideoStream videoStream;

bool pullsOrSubmitsDirectly() {
    return (connectionState.videoCallbacks.capabilityFlags &
            (CAPABILITY_DIRECT_SUBMIT | CAPABILITY_PULL_RENDERER)) != 0;
}

// Resets the caller's variable, so a second call for the same socket does nothing and teardown
// need not know what was opened.
void closeSocketIfOpen(int* socket) {
    if (*socket != PLT_INVALID_SOCKET) {
        closeSocket(*socket);
        *socket = PLT_INVALID_SOCKET;
    }
}

// Holds at most one packet at a time. A dropped datagram leaves it in `buffer` for the next
// receive; only a packet the queue takes is replaced, so unusable datagrams cost no allocation.
void receiveThreadBody(void*) {
    const int packetSize = connectionState.settings.packetSize;
    const bool encrypted = (connectionState.encryptionEnabled & ENCRYPTION_ENABLED_VIDEO) != 0;
    const int plainSize = packetSize + 16;
    // With a packetSize of 1024, a plain datagram has room for 1040 bytes, which is also the
    // pool's capacity, and an encrypted one for 1040 + 32 = 1072.
    const int receiveSize = encrypted ? packetSize + 16 + kEncryptedHeaderLength : plainSize;
    const int minimumLength = encrypted ? kEncryptedHeaderLength + RTP_HEADER_LENGTH : RTP_HEADER_LENGTH;

    // Without a socket time-out the receive waits for each datagram itself.
    bool useWait = setRecvTimeout(videoStream.rtpSocket, UDP_RECV_WAIT_MS) != 0;
    char* encryptedBuffer = nullptr;
    if (encrypted) {
        encryptedBuffer = static_cast<char*>(malloc(static_cast<size_t>(receiveSize)));
        if (encryptedBuffer == nullptr) {
            coreLog("Video Receive: malloc() failed\n");
            reportTermination(SC_ERR_GENERIC);
            return;
        }
    }

    VIDEO_PACKET* buffer = nullptr;
    // Both watchdogs go by the clock: a wait may end early (a signal) or late (a busy machine).
    const uint64_t receiveStartMs = clockMillis();
    uint64_t firstPacketMs = 0;
    while (!isThreadInterrupted(&videoStream.receiveThread)) {
        if (buffer == nullptr) {
            buffer = allocateVideoPacket();
            if (buffer == nullptr) {
                coreLog("Video Receive: malloc() failed\n");
                reportTermination(SC_ERR_GENERIC);
                break;
            }
        }
        char* target = encrypted ? encryptedBuffer : buffer->data;
        int length = recvUdpSocket(videoStream.rtpSocket, target, receiveSize, useWait);
        // The normal idle case. It leads back to the loop condition, which is how an interrupt is
        // noticed while nothing arrives. The no-traffic limit applies only until the first
        // datagram.
        if (length == UDP_RECV_TIMED_OUT) {
            if (!videoStream.receivedDataFromPeer.load() &&
                clockMillis() - receiveStartMs >= static_cast<uint64_t>(videoStreamTimeouts.noTrafficMs)) {
                coreLog("Terminating connection due to lack of video traffic\n");
                reportTermination(SC_ERR_NO_VIDEO_TRAFFIC);
                break;
            }
            continue;
        }
        if (length < 0) {
            int error = socketLastError();
            coreLog("Video Receive: recvUdpSocket() failed: %d\n", error);
            reportTermination(error != 0 ? error : SC_ERR_GENERIC);
            break;
        }

        // Any datagram counts as traffic, even one dropped below as too short or undecryptable.
        // The first one starts the clock for the no-frame limit.
        if (!videoStream.receivedDataFromPeer.load()) {
            videoStream.receivedDataFromPeer.store(true);
            firstPacketMs = clockMillis();
            coreLog("Received first video packet after %d ms\n",
                    static_cast<int>(firstPacketMs - receiveStartMs));
        } else if (!videoStream.receivedFullFrame.load() &&
                   clockMillis() - firstPacketMs >= static_cast<uint64_t>(videoStreamTimeouts.noFrameMs)) {
            coreLog("Terminating connection due to lack of a successful video frame\n");
            reportTermination(SC_ERR_NO_VIDEO_FRAME);
            break;
        }

        if (length < minimumLength) {
            continue;
        }
        if (encrypted) {
            length = openEncryptedVideoDatagram(videoStream.decryptionContext, connectionState.settings.sessionAesKey,
                                                reinterpret_cast<const uint8_t*>(encryptedBuffer), length,
                                                buffer->data, plainSize, rtpVideoQueueCurrentFrame());
            if (length < 0) {
                continue;
            }
        }
        // Conversion waits until the packet is in clear, because an encrypted datagram's header is
        // ciphertext before that.
        rtpPacketToHostOrder(buffer->data);
        // On 0 the queue owns the packet, so the pointer is dropped to keep this thread from
        // reusing or releasing it. Otherwise the packet stays here and is overwritten.
        if (rtpVideoQueueAddPacket(buffer, static_cast<uint32_t>(length)) == 0) {
            buffer = nullptr;
        }
    }
    releaseVideoPacket(buffer);
    free(encryptedBuffer);
}

void decoderThreadBody(void*) {
    while (!isThreadInterrupted(&videoStream.decoderThread)) {
        VIDEO_DECODE_UNIT* unit = nullptr;
        int result = waitForNextDecodeUnit(&unit);
        if (result == QUEUE_CLOSED) {
            break;
        }
        // A wait that ends without a unit goes back to the interrupt check.
        if (result != QUEUE_OK) {
            continue;
        }
        int status = connectionState.videoCallbacks.submitDecodeUnit(unit);
        ScCompleteDecodeUnit(unit, status);
    }
}

// The ping leaves through the receiving socket, so its source is the very address and port the
// video has to come back to.
int startPingThread() {
    const ConnectionState& c = connectionState;
    // The host gave no payload when its first byte is 0.
    const STREAM_PING_SETTINGS ping = {
        .threadName = "VideoPing",
        .socket = videoStream.rtpSocket,
        .remoteAddress = &c.remoteAddress,
        .remoteAddressLength = c.remoteAddressLength,
        .port = c.videoPort,
        .payload = c.videoPingPayload[0] != 0 ? c.videoPingPayload : nullptr,
        .intervalMs = videoStreamTimeouts.pingIntervalMs,
        .failureLogName = "Video Ping",
        .startThread = createThread,
    };
    return startStreamPing(&videoStream.ping, ping);
}

// Ends the threads that are running: the receive and ping threads notice their interrupt flag within a
// wait, the decoder thread is woken from its wait for a unit.
void stopThreads() {
    // Interrupts are raised before the first join, so the threads wind down side by side. The
    // error path of videoStreamStart can also get here with the ping never started.
    interruptStreamPing(&videoStream.ping);
    if (videoStream.receiveThreadRunning) {
        interruptThread(&videoStream.receiveThread);
    }
    if (videoStream.decoderThreadRunning) {
        // The flag is set before the wake-up; a thread woken first could see it clear and wait
        // again.
        interruptThread(&videoStream.decoderThread);
        ScInterruptDecodeUnitWait();
    }
    if (videoStream.firstFrameSocket != PLT_INVALID_SOCKET) {
        shutdownSocket(videoStream.firstFrameSocket);
    }
    stopStreamPing(&videoStream.ping);
    if (videoStream.receiveThreadRunning) {
        joinThread(&videoStream.receiveThread);
        videoStream.receiveThreadRunning = false;
    }
    if (videoStream.decoderThreadRunning) {
        joinThread(&videoStream.decoderThread);
        videoStream.decoderThreadRunning = false;
    }
}

} // namespace

// Checks run from cheap to costly. With currentFrame 50, a datagram marked 49 is dropped without
// decryption, while 50, 51 or an unmarked 0 go on to be decrypted.
int openEncryptedVideoDatagram(CIPHER_CONTEXT* context, const uint8_t* key, const uint8_t* datagram,
                               int length, char* plain, int plainCapacity, uint32_t currentFrame) {
    if (length < kEncryptedHeaderLength + RTP_HEADER_LENGTH) {
        return -1;
    }
    uint32_t frameNumber = readLe32(datagram + kEncryptedFrameNumberOffset);
    if (frameNumber != 0 && frameNumber < currentFrame) {
        return -1;
    }
    int plainLength = 0;
    if (!decryptMessage(context, ALGORITHM_AES_GCM, 0, key, 16, datagram, kEncryptedIvLength,
                        datagram + kEncryptedTagOffset, kEncryptedTagLength,
                        datagram + kEncryptedHeaderLength, length - kEncryptedHeaderLength,
                        reinterpret_cast<unsigned char*>(plain), plainCapacity, &plainLength)) {
        coreLog("Failed to decrypt video packet!\n");
        return -1;
    }
    return plainLength >= RTP_HEADER_LENGTH ? plainLength : -1;
}

VideoStreamTimeouts videoStreamTimeouts = kDefaultTimeouts;

const VideoStreamTimeouts& defaultVideoStreamTimeouts() {
    return kDefaultTimeouts;
}

int videoStreamInit() {
    if (videoPacketPoolInit(connectionState.settings.packetSize + 16) != 0) {
        return SC_ERR_GENERIC;
    }
    depacketizerInit();
    rtpVideoQueueInit();
    videoStream.decryptionContext = createCipherContext();
    // The context is the last step that can fail, so this branch undoes the three earlier ones in
    // reverse.
    if (videoStream.decryptionContext == nullptr) {
        rtpVideoQueueCleanup();
        depacketizerCleanup();
        videoPacketPoolCleanup();
        return SC_ERR_GENERIC;
    }
    // Flags left set by an earlier connection would switch both watchdogs off.
    videoStream.receivedDataFromPeer.store(false);
    videoStream.receivedFullFrame.store(false);
    return 0;
}

// The receive thread uses the context and the packets, so it must have been joined first. The pool
// goes last, after the other two have let go of their packets.
void videoStreamCleanup() {
    destroyCipherContext(videoStream.decryptionContext);
    videoStream.decryptionContext = nullptr;
    depacketizerCleanup();
    rtpVideoQueueCleanup();
    videoPacketPoolCleanup();
}

int videoStreamStart(void* decoderContext, int decoderFlags) {
    const ConnectionState& c = connectionState;
    const VIDEO_DECODER_CALLBACKS& decoder = c.videoCallbacks;
    int error = decoder.setup(c.negotiatedVideoFormat, c.settings.width, c.settings.height, c.settings.fps,
                              decoderContext, decoderFlags);
    if (error != 0) {
        return error;
    }

    // For a packetSize of 1024 this asks for 1040 * 2048 = 2129920 bytes, room for a burst while
    // the thread is busy.
    videoStream.rtpSocket = bindUdpSocket(c.remoteAddress.ss_family, &c.localAddress, c.localAddressLength,
                                (c.settings.packetSize + 16) * kReceiveBufferPackets);
    if (videoStream.rtpSocket == PLT_INVALID_SOCKET) {
        // Read before decoder.cleanup, whose own system calls could overwrite the last error.
        error = socketLastErrorOrGeneric();
        decoder.cleanup();
        return error;
    }

    decoder.start();
    error = createThread("VideoRecv", receiveThreadBody, nullptr, &videoStream.receiveThread);
    if (error == 0) {
        videoStream.receiveThreadRunning = true;
        if (!pullsOrSubmitsDirectly()) {
            error = createThread("VideoDec", decoderThreadBody, nullptr, &videoStream.decoderThread);
            videoStream.decoderThreadRunning = error == 0;
        }
    }
    // The receive thread is created before the host is contacted here or by the ping, so early
    // datagrams find a reader.
    if (error == 0 && hostGeneration() == 3) {
        videoStream.firstFrameSocket =
            connectTcpSocket(&c.remoteAddress, c.remoteAddressLength, kFirstFramePort,
                             videoStreamTimeouts.firstFrameConnectSec, isConnectionInterrupted);
        if (videoStream.firstFrameSocket == PLT_INVALID_SOCKET) {
            error = socketLastErrorOrGeneric();
        }
    }
    if (error == 0) {
        error = startPingThread();
    }
    // decoder.start has run by now, so stop is due as well as cleanup. The sockets close only
    // after stopThreads has joined their users.
    if (error != 0) {
        decoder.stop();
        stopThreads();
        closeSocketIfOpen(&videoStream.firstFrameSocket);
        closeSocketIfOpen(&videoStream.rtpSocket);
        decoder.cleanup();
        return error;
    }
    closeSocketIfOpen(&videoStream.firstFrameSocket);
    return 0;
}

// The queue shuts down before the joins, so a decoder thread waiting for a unit can leave. The
// sockets close after the joins, since a closed descriptor's number can be reused under a thread
// still receiving. The decoder's cleanup comes last, when decoderThreadBody can no longer submit
// to it.
void videoStreamStop() {
    if (!videoStream.receivedDataFromPeer.load()) {
        coreLog("No video traffic was ever received from the host!\n");
    }
    connectionState.videoCallbacks.stop();
    shutdownDecodeUnitQueue();
    stopThreads();
    closeSocketIfOpen(&videoStream.firstFrameSocket);
    closeSocketIfOpen(&videoStream.rtpSocket);
    connectionState.videoCallbacks.cleanup();
}

// Repeated calls change nothing; the flag holds until the next videoStreamInit.
void notifyFirstVideoFrame() {
    videoStream.receivedFullFrame.store(true);
}
