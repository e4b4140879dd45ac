// Feeds datagrams to the transport's incoming-datagram handler, with service passes (sending,
// retransmission, time-outs, dispatch) and local sends in between, on a simulated clock. After every step
// the peers' books must balance: the waiting-data and in-transit totals equal what their queues hold
// (packets, fragment bitmaps and the records of every waiting command), the waiting data stays within
// the host's limit (lowered so that inputs reach it) but for the one command that crossed it, and the
// connected count matches the peers' states.
//
// Input: byte 0 picks the scenario (bit 0: our host accepts a connection instead of making one; bits
// 1-6: the connection tags of the handshake, three bits each, so that tags wider than the header's two
// bits occur). Then records of [op][length u16 big-endian][bytes]:
//   op 0: the bytes as a datagram, as they are;
//   op 1: the bytes as a datagram whose header is rewritten to name our connection (its flags kept);
//   op 2: advance the clock by the first two bytes (ms) and service the host once;
//   op 3: send a packet of the first two bytes' length, flags from byte 2, on the channel in byte 3;
//   op 4: disconnect (byte 0: graceful, later, now or reset).
#include "EnetFuzzPeer.h"
#include "EnetHost.h"
#include "EnetIncoming.h"
#include "EnetService.h"
#include "EnetTime.h"

#include <cstdlib>
#include <cstring>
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

// Low enough that a few hundred empty commands, or a few fragmented packets, reach it.
constexpr size_t FUZZ_MAXIMUM_WAITING_DATA = 16 * 1024;

struct Waiting {
    size_t total = 0;
    size_t largest = 0; // the largest single command
};

void addWaiting(ENET_LIST* list, Waiting* waiting) {
    for (ENET_LIST_NODE* n = enetListBegin(list); n != enetListEnd(list); n = n->next) {
        size_t size = enetPeerIncomingCommandSize(enetListRecord<ENET_INCOMING_COMMAND>(n));
        waiting->total += size;
        waiting->largest = size > waiting->largest ? size : waiting->largest;
    }
}

void checkBooks(ENET_HOST* host) {
    size_t connected = 0;
    for (size_t i = 0; i < host->peerCount; ++i) {
        ENET_PEER* peer = &host->peers[i];
        Waiting waiting;
        addWaiting(&peer->dispatchedCommands, &waiting);
        for (size_t c = 0; c < peer->channelCount; ++c) {
            addWaiting(&peer->channels[c].incomingReliableCommands, &waiting);
            addWaiting(&peer->channels[c].incomingUnreliableCommands, &waiting);
        }
        check(waiting.total == peer->totalWaitingData);
        // Each command was taken while the total was below the limit.
        check(waiting.total < host->maximumWaitingData + waiting.largest);
        uint32_t inTransit = 0;
        for (ENET_LIST_NODE* n = enetListBegin(&peer->sentReliableCommands);
             n != enetListEnd(&peer->sentReliableCommands); n = n->next) {
            auto* command = enetListRecord<ENET_OUTGOING_COMMAND>(n);
            inTransit += command->packet != nullptr ? command->fragmentLength : 0;
        }
        // A disconnect drops the queues but leaves the in-transit total to the reset that follows.
        bool queuesDropped = peer->state == PEER_DISCONNECTING ||
                             peer->state == PEER_ACKNOWLEDGING_DISCONNECT || peer->state == PEER_ZOMBIE;
        check(queuesDropped || inTransit == peer->reliableDataInTransit);
        connected += peer->state == PEER_CONNECTED || peer->state == PEER_DISCONNECT_LATER;
        // Once the remote index is known the tag goes into our headers: two bits, never a header flag.
        check(peer->outgoingPeerID == ENET_PROTOCOL_MAXIMUM_PEER_ID || peer->outgoingConnectionTag <= 3);
    }
    check(connected == host->connectedPeers);
}

void serviceOnce(ENET_HOST* host) {
    ENET_EVENT event{};
    for (int i = 0; i < 64 && enetHostService(host, &event, 0) > 0; ++i) {
        if (event.type == EVENT_RECEIVE) {
            enetPacketDestroy(event.packet);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    enetTimeSetSource(simulatedTime, nullptr);
    g_now = 1000000;
    bool accepting = data[0] & 1;
    ENET_HOST* host = enetHostCreate(AF_INET, nullptr, accepting ? 2 : 1, 0, 0, 0);
    check(host != nullptr);
    host->maximumWaitingData = FUZZ_MAXIMUM_WAITING_DATA;
    ENET_PEER* peer = accepting ? &host->peers[0] : connectFuzzPeer(host, data[0] >> 1);
    checkBooks(host);

    size_t at = 1;
    while (at + 3 <= size) {
        uint8_t op = data[at] % 5;
        size_t length = (data[at + 1] << 8) | data[at + 2];
        at += 3;
        if (length > size - at) {
            length = size - at;
        }
        std::vector<uint8_t> bytes(data + at, data + at + length);
        at += length;
        switch (op) {
        case 0:
            deliverDatagram(host, bytes);
            break;
        case 1:
            if (bytes.size() >= 2) {
                uint16_t flags = readBe16(bytes.data()) & ENET_PROTOCOL_HEADER_FLAG_MASK;
                uint16_t tag = static_cast<uint16_t>(peer->incomingConnectionTag & 3)
                               << ENET_PROTOCOL_HEADER_TAG_SHIFT;
                writeBe16(bytes.data(), flags | tag | peer->incomingPeerID);
            }
            deliverDatagram(host, bytes);
            break;
        case 2:
            g_now += bytes.size() >= 2 ? readBe16(bytes.data()) : 1;
            serviceOnce(host);
            break;
        case 3:
            if (bytes.size() >= 4) {
                size_t packetLength = readBe16(bytes.data()) * 16u;
                uint32_t flags =
                    bytes[2] & (PACKET_RELIABLE | PACKET_UNSEQUENCED | PACKET_UNRELIABLE_FRAGMENT);
                ENET_PACKET* packet = enetPacketCreate(nullptr, packetLength, flags);
                if (packetLength > 0) {
                    memset(packet->data, bytes[3], packetLength);
                }
                if (enetPeerSend(peer, bytes[3] % 8, packet) != 0) {
                    enetPacketDestroy(packet);
                }
            }
            break;
        case 4:
            switch (bytes.empty() ? 0 : bytes[0] % 4) {
            case 0:
                enetPeerDisconnect(peer, 1);
                break;
            case 1:
                enetPeerDisconnectLater(peer, 2);
                break;
            case 2:
                enetPeerDisconnectNow(peer, 3);
                break;
            default:
                enetPeerReset(peer);
                break;
            }
            break;
        }
        checkBooks(host);
    }
    enetHostDestroy(host);
    enetTimeSetSource(nullptr, nullptr);
    return 0;
}
