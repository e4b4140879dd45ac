/*
 * Carries one RTSP request to the host and brings back its parsed answer, over TCP or ENet.
 * openRtspTransport records the chosen mode in file-level globals and prepares the ENet connection
 * or the cipher contexts; sendRtspRequest then picks the transaction by that mode, and
 * closeRtspTransport clears it all except the message counter. Over TCP each transaction has its
 * own socket and the reply ends when the host closes it; over ENet one peer serves all
 * transactions and replies are counted in packets. Waits for the host take the connection's
 * interrupt into account, and both paths end in parseResponse.
 */
#include "RtspTransport.h"

#include "connection/Connection.h"
#include "CoreLog.h"
#include "Crypto.h"
#include "EnetHost.h"
#include "EnetInterruptibleService.h"
#include "EnetService.h"
#include "PlatformSockets.h"
#include "PlatformThreads.h"
#include "RtspEncryptedFrame.h"
#include "SocketErrors.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr RtspTimeouts kDefaultTimeouts = {500, 15000, 10000};
constexpr int kTcpConnectTimeoutSec = 10;
// Counts the repeats after the first attempt, so up to 21 connects are made; at the default 500 ms
// delay the pauses add up to 10 seconds.
constexpr int kMaxConnectRetries = 20;
constexpr int kReadBufferStep = 16384;

struct CipherDeleter {
    void operator()(CIPHER_CONTEXT* context) const { destroyCipherContext(context); }
};
using CipherContext = std::unique_ptr<CIPHER_CONTEXT, CipherDeleter>;

// Mode, contexts, host and peer belong to the one open transport. They have no lock, so open,
// requests and close must not overlap.
bool g_useEnet = false;
bool g_useEncryption = false;
CipherContext g_encryptContext;
CipherContext g_decryptContext;
ENET_HOST* g_enetHost = nullptr;
ENET_PEER* g_enetPeer = nullptr;

// Sequence number source of encrypted requests; it runs on for the life of the process, so no two
// requests of the process share an IV.
uint32_t g_messageCounter = 0;

// Parses the host's answer, which must be a response (not a request).
bool parseResponse(RTSP_MESSAGE* response, const char* data, size_t length, int* error) {
    int result = parseRtspMessage(response, data, static_cast<int>(length));
    // A request that parses well already holds allocated parts. It is freed here because the
    // caller gets false and does not treat response as filled.
    if (result == RTSP_PARSE_OK && response->type != RTSP_TYPE_RESPONSE) {
        freeRtspMessage(response);
        result = RTSP_PARSE_MALFORMED;
    }
    if (result != RTSP_PARSE_OK) {
        coreLog("Failed to parse RTSP response\n");
        *error = -1;
        return false;
    }
    return true;
}

// Sleeps ms in slices of at most WAIT_ABORT_SLICE_MS; an interrupt of the connection ends it early.
void sleepUnlessInterrupted(int ms) {
    // The interrupt is tested before each slice, so it is noticed at the latest when the current
    // slice ends.
    while (ms > 0 && !isConnectionInterrupted()) {
        int slice = std::min(ms, WAIT_ABORT_SLICE_MS);
        sleepMs(slice);
        ms -= slice;
    }
}

// A connected socket to the host's RTSP port; a refused connection is tried again while the host may
// still be starting its service. An interrupt ends the wait for the connection (error 10004), and ends
// the retries at once (the refusal's error).
int connectToRtspPort(int* error) {
    const ConnectionState& c = connectionState;
    for (int retries = 0;; ++retries) {
        int socket = connectTcpSocket(&c.remoteAddress, c.remoteAddressLength, c.rtspPort,
                                      kTcpConnectTimeoutSec, isConnectionInterrupted);
        if (socket != PLT_INVALID_SOCKET) {
            return socket;
        }
        *error = socketLastErrorOrGeneric();
        // Errors other than a refusal are final at once. With retries starting at 0, the refusal
        // that finds it at 20 is the last one.
        if (*error != SOCKET_ERROR_CONNECTION_REFUSED || retries >= kMaxConnectRetries) {
            return PLT_INVALID_SOCKET;
        }
        sleepUnlessInterrupted(rtspTimeouts.connectRetryDelayMs);
        // The sleep may have been cut short by an interrupt, so this test keeps another connect
        // from starting; *error still holds the refusal.
        if (isConnectionInterrupted()) {
            return PLT_INVALID_SOCKET;
        }
    }
}

// Reads until the host closes the connection; an interrupt ends a wait for data (error 10004). The
// buffer holds at most one byte more than the largest response allowed, which is enough to tell an
// oversize response.
bool readUntilClosed(int socket, MallocText* data, size_t* length, int* error) {
    size_t capacity = 0;
    size_t used = 0;
    for (;;) {
        // Grows only when full, in steps of 16384. After 64 steps the capacity is exactly 1048576,
        // and the next step is capped to 1048577, the one extra byte that reveals an oversize
        // reply.
        if (used == capacity) {
            size_t grown = capacity + kReadBufferStep;
            if (grown > static_cast<size_t>(RTSP_MAX_RESPONSE_LENGTH) + 1) {
                grown = static_cast<size_t>(RTSP_MAX_RESPONSE_LENGTH) + 1;
            }
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // valid, and data must go on owning it.
            char* larger = static_cast<char*>(realloc(data->get(), grown));
            if (larger == nullptr) {
                coreLog("Failed to allocate RTSP response buffer\n");
                *error = -1;
                return false;
            }
            // realloc has already disposed of the old block, so ownership is dropped before the
            // new pointer is stored; a bare reset would free the old block a second time.
            data->release();
            data->reset(larger);
            capacity = grown;
        }
        // Polling first keeps recv from blocking where an interrupt would go unseen. The timeout
        // starts anew on every pass, so it limits the silence between pieces of data, not the
        // whole reply.
        PLT_POLL_ENTRY entry = {socket, PLT_POLL_READ, 0};
        int ready = pollSocketsAbortable(&entry, 1, rtspTimeouts.responseWaitMs, isConnectionInterrupted);
        if (ready < 0) {
            *error = socketLastErrorOrGeneric();
            coreLog("Failed to wait for RTSP response: %d\n", *error);
            return false;
        }
        if (ready == 0) {
            *error = SOCKET_ERROR_TIMED_OUT;
            coreLog("RTSP request timed out\n");
            return false;
        }
        ssize_t received = ::recv(socket, data->get() + used, capacity - used, 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = socketLastErrorOrGeneric();
            coreLog("Failed to read RTSP response: %d\n", *error);
            return false;
        }
        // The host's close is the only end mark: no length field is consulted here, and a close
        // before any data gives a complete reply of length 0.
        if (received == 0) {
            *length = used;
            return true;
        }
        used += static_cast<size_t>(received);
        if (used > static_cast<size_t>(RTSP_MAX_RESPONSE_LENGTH)) {
            *error = SOCKET_ERROR_MESSAGE_SIZE;
            coreLog("RTSP response exceeded maximum allowed size\n");
            return false;
        }
    }
}

bool transactOverTcp(RTSP_MESSAGE* request, RTSP_MESSAGE* response, int* error) {
    int requestLength = 0;
    MallocText serialized(serializeRtspMessage(request, &requestLength));
    if (serialized == nullptr) {
        *error = -1;
        return false;
    }
    const char* toSend = serialized.get();
    size_t sendLength = static_cast<size_t>(requestLength);
    std::unique_ptr<char[]> frame;
    if (g_useEncryption) {
        // Incremented before use, so the first encrypted request has number 1. The number is used
        // up even if sealing or sending fails, which keeps a later request from reusing it.
        uint32_t sequenceNumber = ++g_messageCounter;
        if (!sealRtspRequestFrame(g_encryptContext.get(), connectionState.settings.sessionAesKey,
                                  sequenceNumber, serialized.get(), sendLength, &frame, &sendLength)) {
            coreLog("Failed to encrypt RTSP message\n");
            *error = -1;
            return false;
        }
        // toSend only borrows the frame's memory; frame is declared outside this block so that it
        // lives until sendAll is done. sendLength was changed by the sealing from the text's
        // length to the frame's.
        toSend = frame.get();
    }

    int socket = connectToRtspPort(error);
    if (socket == PLT_INVALID_SOCKET) {
        return false;
    }
    setTcpNoDelay(socket);
    if (sendAll(socket, toSend, static_cast<int>(sendLength)) < 0) {
        *error = socketLastErrorOrGeneric();
        coreLog("Failed to send RTSP message: %d\n", *error);
        closeSocket(socket);
        return false;
    }
    MallocText received;
    size_t receivedLength = 0;
    bool complete = readUntilClosed(socket, &received, &receivedLength, error);
    // Closed before the result is looked at, so success, timeout and interrupt all release the
    // socket.
    closeSocket(socket);
    if (!complete) {
        return false;
    }

    if (!g_useEncryption) {
        return parseResponse(response, received.get(), receivedLength, error);
    }
    std::unique_ptr<char[]> plaintext;
    size_t plaintextLength = 0;
    if (!openRtspResponseFrame(g_decryptContext.get(), connectionState.settings.sessionAesKey, received.get(),
                               receivedLength, &plaintext, &plaintextLength)) {
        *error = -1;
        return false;
    }
    return parseResponse(response, plaintext.get(), plaintextLength, error);
}

bool sendEnetPacket(const char* data, size_t length) {
    ENET_PACKET* packet = enetPacketCreate(data, length, PACKET_RELIABLE);
    // A packet that was queued belongs to ENet, which frees it after delivery; only a refused one
    // is still ours to destroy.
    if (enetPeerSend(g_enetPeer, 0, packet) < 0) {
        enetPacketDestroy(packet);
        return false;
    }
    return true;
}

// Waits for the next packet and appends its bytes to data. failureFormat takes the error.
bool receiveEnetPacket(MallocText* data, size_t* length, const char* failureFormat, int* error) {
    ENET_EVENT event;
    int result = serviceEnetWithInterrupt(g_enetHost, &event, rtspTimeouts.responseWaitMs);
    // A result of 0 means that the wait ran out, and another event such as a disconnect brings no
    // data. Neither has a socket error, so both report -1.
    if (result <= 0 || event.type != EVENT_RECEIVE) {
        *error = result < 0 ? socketLastErrorOrGeneric() : -1;
        coreLog(failureFormat, *error);
        return false;
    }
    // From here the packet is destroyed on each return path, including the failures below.
    std::unique_ptr<ENET_PACKET, void (*)(ENET_PACKET*)> packet(event.packet, enetPacketDestroy);
    // Comparing with the room left avoids a sum that could overflow: with 1048000 bytes held, a
    // packet of up to 576 fits. The subtraction cannot go below zero because each earlier packet
    // passed the same test.
    if (packet->dataLength > static_cast<size_t>(RTSP_MAX_RESPONSE_LENGTH) - *length) {
        coreLog("RTSP response exceeded maximum allowed size\n");
        *error = SOCKET_ERROR_MESSAGE_SIZE;
        return false;
    }
    // The extra byte keeps the size above zero for an empty first packet; realloc with size 0 may
    // return null, which would look like a failed allocation.
    char* larger = static_cast<char*>(realloc(data->get(), *length + packet->dataLength + 1));
    if (larger == nullptr) {
        coreLog(*length == 0 ? "Failed to allocate RTSP response buffer\n"
                             : "Failed to extend RTSP response buffer\n");
        *error = -1;
        return false;
    }
    data->release();
    data->reset(larger);
    if (packet->dataLength > 0) { // an empty packet may carry no buffer at all
        memcpy(larger + *length, packet->data, packet->dataLength);
    }
    *length += packet->dataLength;
    return true;
}

// True when the header packet is a response other than 200, which comes without a payload packet.
bool isFailureStatus(const char* data, size_t length) {
    RTSP_MESSAGE header;
    // A header that cannot be parsed counts as no failure here, so the caller still waits for a
    // payload packet and parseResponse judges the joined text.
    if (parseRtspMessage(&header, data, static_cast<int>(length)) != RTSP_PARSE_OK) {
        return false;
    }
    bool failure = header.type == RTSP_TYPE_RESPONSE && header.start.response.statusCode != 200;
    freeRtspMessage(&header);
    return failure;
}

bool transactOverEnet(RTSP_MESSAGE* request, RTSP_MESSAGE* response, bool expectingPayload, int* error) {
    // A shallow copy: it shares the options and strings with request, so it must not be freed.
    // Clearing the payload in the copy leaves the caller's request whole for the second packet.
    RTSP_MESSAGE headerOnly = *request;
    headerOnly.payload = nullptr;
    headerOnly.payloadLength = 0;
    int headerLength = 0;
    MallocText header(serializeRtspMessage(&headerOnly, &headerLength));
    if (header == nullptr) {
        *error = -1;
        return false;
    }
    // The header is queued first and the payload only if that worked. Both are reliable packets on
    // the same channel, so ENet delivers them in this order.
    if (!sendEnetPacket(header.get(), static_cast<size_t>(headerLength)) ||
        (request->payload != nullptr && request->payloadLength > 0 &&
         !sendEnetPacket(request->payload, static_cast<size_t>(request->payloadLength)))) {
        coreLog("Failed to send RTSP message: %d\n", -1);
        *error = -1;
        return false;
    }
    // Sends the queued packets now instead of leaving them until the host is next serviced.
    enetHostFlush(g_enetHost);

    MallocText received;
    size_t receivedLength = 0;
    if (!receiveEnetPacket(&received, &receivedLength, "Failed to receive RTSP reply: %d\n", error)) {
        return false;
    }
    // A 200 reply has its second packet appended directly behind the header, so the parser sees
    // one text. For a 404 the second wait is skipped; it would only run into the timeout.
    if (expectingPayload && !isFailureStatus(received.get(), receivedLength) &&
        !receiveEnetPacket(&received, &receivedLength, "Failed to receive RTSP reply payload: %d\n", error)) {
        return false;
    }
    return parseResponse(response, received.get(), receivedLength, error);
}

} // namespace

RtspTimeouts rtspTimeouts = kDefaultTimeouts;

const RtspTimeouts& defaultRtspTimeouts() {
    return kDefaultTimeouts;
}

int openRtspTransport(bool useEnet, bool useEncryption) {
    g_useEnet = useEnet;
    g_useEncryption = useEncryption;
    if (useEncryption) {
        // If just one of the two contexts is created, it stays in its global until
        // closeRtspTransport resets it.
        g_encryptContext.reset(createCipherContext());
        g_decryptContext.reset(createCipherContext());
        if (g_encryptContext == nullptr || g_decryptContext == nullptr) {
            coreLog("Failed to create RTSP cipher contexts\n");
            return -1;
        }
    }
    if (!useEnet) {
        return 0;
    }

    const ConnectionState& c = connectionState;
    ENET_ADDRESS address;
    // Stays -1 when the address cannot be set or enetHostConnect returns null, as neither path
    // sets another error.
    int error = -1;
    if (enetAddressSetAddress(&address, reinterpret_cast<const sockaddr*>(&c.remoteAddress),
                              c.remoteAddressLength) == 0 &&
        enetAddressSetPort(&address, c.rtspPort) == 0) {
        // A client host: no bind address, one peer, one channel, and zeros for unlimited bandwidth
        // in both directions.
        g_enetHost = enetHostCreate(c.remoteAddress.ss_family, nullptr, 1, 1, 0, 0);
        if (g_enetHost == nullptr) {
            error = socketLastErrorOrGeneric();
        } else {
            g_enetPeer = enetHostConnect(g_enetHost, &address, 1, 0);
        }
    }
    // Tests the global, so it relies on an earlier transport having been closed, which sets the
    // peer back to null. enetHostConnect only starts the handshake; servicing the host is what
    // completes it.
    if (g_enetPeer != nullptr) {
        ENET_EVENT event;
        int result = serviceEnetWithInterrupt(g_enetHost, &event, rtspTimeouts.enetConnectWaitMs);
        if (result > 0 && event.type == EVENT_CONNECT) {
            return 0;
        }
        // A receive event hands over its packet, so it must be destroyed even though the connect
        // has failed.
        if (result > 0 && event.type == EVENT_RECEIVE) {
            enetPacketDestroy(event.packet);
        }
        error = result < 0 ? socketLastErrorOrGeneric() : -1;
    }
    coreLog("RTSP: Failed to connect to UDP port %u: error %d\n", c.rtspPort, error);
    return -1;
}

void closeRtspTransport() {
    // The peer lives inside the host, so it is disconnected before the host is destroyed. Nulling
    // both pointers makes a repeated close do nothing.
    if (g_enetPeer != nullptr) {
        enetPeerDisconnectNow(g_enetPeer, 0);
        g_enetPeer = nullptr;
    }
    if (g_enetHost != nullptr) {
        enetHostDestroy(g_enetHost);
        g_enetHost = nullptr;
    }
    g_encryptContext.reset();
    g_decryptContext.reset();
    g_useEnet = false;
    g_useEncryption = false;
}

bool sendRtspRequest(RTSP_MESSAGE* request, RTSP_MESSAGE* response, bool expectingPayload, int* error) {
    if (isConnectionInterrupted()) {
        *error = -1;
        return false;
    }
    if (g_useEnet) {
        return transactOverEnet(request, response, expectingPayload, error);
    }
    return transactOverTcp(request, response, error);
}
