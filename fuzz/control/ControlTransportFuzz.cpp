// What the control transport reads from the host outside the message handler. Byte 0 bit 0 picks:
//
// clear: the ENet host's disconnect filter. Our host connects (byte 0 bits 1-4: the connection tags);
// the rest is records of [u8 operation][u16 big-endian length][length bytes], each one datagram; with
// operation bit 0 its header is rewritten to name our connection (its flags kept). Each datagram goes to
// the filter and, unless the filter takes it, to the engine, as the service loop does. The filter takes
// only the 12-byte disconnect of the connected peer.
//
// set: an old host's TCP control reply. The rest is what the host sends before it closes the connection;
// the reply is read whole exactly when it holds the 4-byte header and the payload length it names.
#include "control/ControlTransport.h"
#include "control/ControlTransportInternal.h"
#include "CoreLog.h"
#include "EnetFuzzPeer.h"
#include "EnetIncoming.h"
#include "EnetTime.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

uint32_t g_now = 1000000;

uint32_t simulatedTime(void*) {
    return g_now;
}

void check(bool condition) {
    if (!condition) {
        abort();
    }
}

void fuzzDisconnectFilter(uint8_t setup, const uint8_t* data, size_t size) {
    enetTimeSetSource(simulatedTime, nullptr);
    ENET_HOST* host = enetHostCreate(AF_INET, nullptr, 1, 0, 0, 0);
    check(host != nullptr);
    ENET_PEER* peer = connectFuzzPeer(host, uint8_t(setup >> 1));
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t operation = data[at];
        size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        length = length < size - at ? length : size - at;
        std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;
        if ((operation & 1) && datagram.size() >= 2) {
            uint16_t flags = readBe16(datagram.data()) & ENET_PROTOCOL_HEADER_FLAG_MASK;
            uint16_t tag = static_cast<uint16_t>(peer->incomingConnectionTag & 3)
                           << ENET_PROTOCOL_HEADER_TAG_SHIFT;
            writeBe16(datagram.data(), flags | tag | peer->incomingPeerID);
        }
        const bool connected = peer->state == PEER_CONNECTED;
        setReceivedDatagram(host, datagram);
        ENET_EVENT event{};
        if (enetDisconnectIntercept(host, &event) == 1) {
            check(connected && datagram.size() == ENET_PROTOCOL_HEADER_SIZE + 8 &&
                  (datagram[ENET_PROTOCOL_HEADER_SIZE] & ENET_PROTOCOL_COMMAND_MASK) == CMD_DISCONNECT);
            check(event.type == EVENT_NONE);
        } else {
            handleIncomingCommands(host, &event);
        }
    }
    enetHostDestroy(host);
    enetTimeSetSource(nullptr, nullptr);
}

void fuzzTcpReply(const uint8_t* data, size_t size) {
    int ends[2];
    check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    // The pair's buffer holds more than any input libFuzzer makes, so the write never blocks.
    check(size == 0 || write(ends[1], data, size) == ssize_t(size));
    close(ends[1]);
    const int result = readTcpControlReply(ends[0]);
    close(ends[0]);
    const bool whole = size >= 4 && size - 4 >= size_t(data[2] | data[3] << 8);
    check((result == 0) == whole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    setCoreLogSink(nullptr);
    if (data[0] & 1) {
        fuzzTcpReply(data + 1, size - 1);
    } else {
        fuzzDisconnectFilter(data[0], data + 1, size - 1);
    }
    return 0;
}
