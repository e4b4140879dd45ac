// Peers of a transport host: their channels and queued commands, their states, and the per-peer
// operations (queuing outgoing data with sequence numbers and fragments, acknowledgements, ordering and
// reassembling incoming data, handing it out, disconnecting, resetting).
//
// A host and its peers are used by one thread at a time; the caller serialises every call. The only
// exceptions are enetPeerGetRoundTripTime and enetHostInterrupt (EnetHost.h).
#pragma once

#include "EnetAddress.h"
#include "EnetList.h"
#include "EnetPacket.h"
#include "EnetProtocol.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct ENET_HOST;

enum ENET_PEER_STATE : uint32_t {
    PEER_DISCONNECTED = 0,
    PEER_CONNECTING = 1,
    PEER_ACKNOWLEDGING_CONNECT = 2,
    PEER_CONNECTION_PENDING = 3,
    PEER_CONNECTION_SUCCEEDED = 4,
    PEER_CONNECTED = 5,
    PEER_DISCONNECT_LATER = 6,
    PEER_DISCONNECTING = 7,
    PEER_ACKNOWLEDGING_DISCONNECT = 8,
    PEER_ZOMBIE = 9,
};

enum ENET_PEER_FLAG : uint16_t {
    PEER_FLAG_NEEDS_DISPATCH = 1,
    PEER_FLAG_CONTINUE_SENDING = 2,
};

struct ENET_CHANNEL {
    uint16_t outgoingReliableSequenceNumber;
    uint16_t outgoingUnreliableSequenceNumber;
    uint16_t usedReliableWindows; // bit w: window w has unacknowledged commands
    uint16_t reliableWindows[ENET_PEER_RELIABLE_WINDOWS];
    uint16_t incomingReliableSequenceNumber;
    uint16_t incomingUnreliableSequenceNumber;
    ENET_LIST incomingReliableCommands;
    ENET_LIST incomingUnreliableCommands;
};

struct ENET_OUTGOING_COMMAND {
    ENET_LIST_NODE link;
    uint16_t reliableSequenceNumber;
    uint16_t unreliableSequenceNumber;
    uint32_t sentTime;
    uint32_t roundTripTimeout;
    uint32_t queueTime; // the host's enqueue counter when queued
    uint32_t fragmentOffset;
    uint16_t fragmentLength;
    uint16_t sendAttempts;
    uint8_t command[ENET_PROTOCOL_MAXIMUM_COMMAND_SIZE]; // wire image
    ENET_PACKET* packet;
};

struct ENET_INCOMING_COMMAND {
    ENET_LIST_NODE link;
    uint16_t reliableSequenceNumber;
    uint16_t unreliableSequenceNumber;
    uint8_t command[ENET_PROTOCOL_COMMAND_HEADER_SIZE]; // wire image of the command header
    uint32_t fragmentCount;
    uint32_t fragmentsRemaining;
    uint32_t* fragments; // one bit per fragment received, or null
    ENET_PACKET* packet;
};

struct ENET_ACKNOWLEDGEMENT {
    ENET_LIST_NODE link;
    uint32_t sentTime; // header sent time of the datagram that carried the command
    uint8_t command[ENET_PROTOCOL_COMMAND_HEADER_SIZE];
};

struct ENET_PEER {
    ENET_LIST_NODE dispatchLink; // membership in the host's dispatch queue
    ENET_HOST* host;
    uint16_t outgoingPeerID; // the remote side's index for us, written into our headers
    uint16_t incomingPeerID; // our index: position in the host's peer array
    uint32_t connectID;
    uint8_t outgoingConnectionTag;
    uint8_t incomingConnectionTag;
    ENET_ADDRESS address;      // the remote address: follows the source of the peer's datagrams
    ENET_ADDRESS localAddress; // the local address at which the peer's last datagram arrived
    void* data;                // caller's pointer
    ENET_PEER_STATE state;
    ENET_CHANNEL* channels;
    size_t channelCount;
    uint32_t incomingBandwidth; // bytes per second, as announced by the remote side
    uint32_t outgoingBandwidth;
    uint32_t incomingBandwidthThrottleEpoch;
    uint32_t outgoingBandwidthThrottleEpoch;
    uint32_t incomingDataTotal;
    uint32_t outgoingDataTotal;
    uint32_t lastSendTime;
    uint32_t lastReceiveTime;
    uint32_t nextTimeout;
    uint32_t earliestTimeout;
    uint32_t packetLossEpoch;
    uint32_t packetsSent;
    uint32_t packetsLost;
    uint32_t packetLoss; // fraction x 65536
    uint32_t packetLossVariance;
    uint32_t packetThrottle;
    uint32_t packetThrottleLimit;
    uint32_t packetThrottleCounter;
    uint32_t packetThrottleEpoch;
    uint32_t packetThrottleAcceleration;
    uint32_t packetThrottleDeceleration;
    uint32_t packetThrottleInterval;
    uint32_t pingInterval;
    uint32_t timeoutLimit;
    uint32_t timeoutMinimum;
    uint32_t timeoutMaximum;
    uint32_t lastRoundTripTime;
    uint32_t lowestRoundTripTime;
    uint32_t lastRoundTripTimeVariance;
    uint32_t highestRoundTripTimeVariance;
    uint32_t roundTripTime;
    uint32_t roundTripTimeVariance;
    uint32_t mtu;
    uint32_t windowSize;
    uint32_t reliableDataInTransit;
    uint16_t outgoingReliableSequenceNumber; // of channel 0xFF
    ENET_LIST acknowledgements;
    ENET_LIST sentReliableCommands;
    ENET_LIST outgoingSendReliableCommands; // reliable commands that carry a packet
    ENET_LIST outgoingCommands;             // every other outgoing command
    ENET_LIST dispatchedCommands;
    uint16_t flags;
    uint16_t incomingUnsequencedGroup;
    uint16_t outgoingUnsequencedGroup;
    uint32_t unsequencedWindow[ENET_PEER_UNSEQUENCED_WINDOW_SIZE / 32];
    uint32_t eventData;
    size_t totalWaitingData;
    // Connected flag (bit 63), variance (bits 32-62) and round-trip time (bits 0-31), published for
    // readers on other threads.
    std::atomic<uint64_t> publishedRoundTrip;
};

// Shared marker returned by enetPeerQueueIncomingCommand for a command that was rightly ignored.
extern ENET_INCOMING_COMMAND enetIgnoredIncomingCommand;

// Queues packet on the channel: one command when it fits into mtu - 28 bytes, else fragments (unreliable
// ones with PACKET_UNRELIABLE_FRAGMENT). 0 on success, the packet then belongs to the transport; -1 (the
// packet stays the caller's) unless the peer is connected, the channel is below its channel count and the
// packet is no longer than the host's largest packet, or for more than 1,048,576 fragments.
int enetPeerSend(ENET_PEER* peer, uint8_t channelID, ENET_PACKET* packet);
// The next delivered packet (reference count 0, now the caller's) with its channel, or null.
ENET_PACKET* enetPeerReceive(ENET_PEER* peer, uint8_t* channelID);
// Queues a ping when the peer is connected.
void enetPeerPing(ENET_PEER* peer);
// Sets the time-out parameters; 0 means the default of each (32, 5000 ms, 30000 ms).
void enetPeerTimeout(ENET_PEER* peer, uint32_t timeoutLimit, uint32_t timeoutMinimum,
                     uint32_t timeoutMaximum);
// Graceful disconnect: drops everything queued and sends a disconnect; a connected peer then waits for its
// acknowledgement (EVENT_DISCONNECT), any other peer is flushed and reset at once. No effect on a peer
// already disconnecting, disconnected or a zombie.
void enetPeerDisconnect(ENET_PEER* peer, uint32_t data);
// Sends an unacknowledged disconnect in a datagram of its own (unless the peer is a zombie or already
// disconnecting) and resets the peer. No event follows.
void enetPeerDisconnectNow(ENET_PEER* peer, uint32_t data);
// Disconnects once every queued command has been sent and acknowledged.
void enetPeerDisconnectLater(ENET_PEER* peer, uint32_t data);
// Forgets the connection without telling the remote side: state disconnected, statistics and queues
// cleared. Addresses and connection tags are kept.
void enetPeerReset(ENET_PEER* peer);
// The smoothed round-trip time and its variance in ms; false unless the peer is connected. Safe from any
// thread without the host's lock; either pointer may be null.
bool enetPeerGetRoundTripTime(const ENET_PEER* peer, uint32_t* roundTripTime, uint32_t* variance);

// Engine operations (EnetService.cpp, EnetIncoming.cpp).

// Where an incoming command with these numbers belongs in a channel's list of waiting commands, found by
// walking the list from the back: `after` is the entry to insert it after (the list's end node for the
// front), `same` the waiting command that already has these numbers (null when none).
struct ENET_INCOMING_PLACE {
    ENET_LIST_NODE* after;
    ENET_INCOMING_COMMAND* same;
};
ENET_INCOMING_PLACE enetPeerFindIncomingReliable(ENET_CHANNEL* channel, uint16_t reliableSequenceNumber);
// Unsequenced commands in the list are passed over: they take no part in the order.
ENET_INCOMING_PLACE enetPeerFindIncomingUnreliable(ENET_CHANNEL* channel, uint16_t reliableSequenceNumber,
                                                   uint16_t unreliableSequenceNumber);

// Allocates an outgoing command for the 48-byte command image, takes a packet reference and sets it up.
// Never null.
ENET_OUTGOING_COMMAND* enetPeerQueueOutgoingCommand(ENET_PEER* peer, const uint8_t* command,
                                                    ENET_PACKET* packet, uint32_t offset, uint16_t length);
// Numbers the command and appends it to the right outgoing list.
void enetPeerSetupOutgoingCommand(ENET_PEER* peer, ENET_OUTGOING_COMMAND* outgoingCommand);
// Queues an acknowledgement of the command (its 4-byte header) with the datagram's sent time; null when
// the command lies in the two windows beyond the free ones.
ENET_ACKNOWLEDGEMENT* enetPeerQueueAcknowledgement(ENET_PEER* peer, const uint8_t* command,
                                                   uint16_t sentTime);
// Queues an incoming data command (payload data, length, or null data for a reassembly buffer) and runs
// the dispatch. The record; &enetIgnoredIncomingCommand when it is rightly ignored; null for an error.
ENET_INCOMING_COMMAND* enetPeerQueueIncomingCommand(ENET_PEER* peer, const uint8_t* command, const void* data,
                                                    size_t length, uint32_t flags, uint32_t fragmentCount);
// Moves the channel's reliable commands that are complete and next in order to the dispatched commands
// (then the unreliable ones that became deliverable).
void enetPeerDispatchIncomingReliable(ENET_PEER* peer, ENET_CHANNEL* channel, ENET_INCOMING_COMMAND* queued);
// Moves the deliverable unreliable and unsequenced commands to the dispatched commands and frees the ones
// that can no longer be delivered; queued (the command just queued, or null) is never freed here.
void enetPeerDispatchIncomingUnreliable(ENET_PEER* peer, ENET_CHANNEL* channel,
                                        ENET_INCOMING_COMMAND* queued);
// Adjusts the packet throttle to a new round-trip sample: 1 raised, -1 lowered, 0 unchanged or reset.
int enetPeerThrottle(ENET_PEER* peer, uint32_t rtt);
// Anything queued, or sent and not yet acknowledged.
bool enetPeerHasOutgoingCommands(ENET_PEER* peer);
// Enter and leave the host's connected (and bandwidth-limited) counts; call before the state changes.
void enetPeerOnConnect(ENET_PEER* peer);
void enetPeerOnDisconnect(ENET_PEER* peer);
// Takes the peer off the dispatch queue and frees every queued command, acknowledgement and channel.
void enetPeerResetQueues(ENET_PEER* peer);
// Frees an outgoing command, dropping its packet reference (PACKET_SENT when sent and the last).
void enetPeerFreeOutgoingCommand(ENET_OUTGOING_COMMAND* outgoingCommand, bool sent);
// The window of reliable number s on a channel whose incoming reliable number is current (0 to 31).
inline uint16_t enetPeerReliableWindow(uint16_t s, uint16_t current) {
    uint16_t window = s / ENET_PEER_RELIABLE_WINDOW_SIZE;
    return s < current ? static_cast<uint16_t>(window + ENET_PEER_RELIABLE_WINDOWS) : window;
}
// What every waiting incoming command costs beyond its payload: its own record and its packet's. Counting
// it keeps commands without payload, waiting behind a missing reliable number, within the waiting-data
// limit too; otherwise a peer could leave over a million of them waiting at no cost.
constexpr size_t ENET_PEER_INCOMING_COMMAND_OVERHEAD = sizeof(ENET_INCOMING_COMMAND) + sizeof(ENET_PACKET);
// What a waiting incoming command holds of the peer's waiting-data limit: its packet's bytes, its
// fragment bitmap and the fixed overhead of its records.
inline size_t enetPeerIncomingCommandSize(const ENET_INCOMING_COMMAND* incomingCommand) {
    return incomingCommand->packet->dataLength +
           (incomingCommand->fragmentCount + 31) / 32 * sizeof(uint32_t) +
           ENET_PEER_INCOMING_COMMAND_OVERHEAD;
}
// Publishes the round-trip statistics and connected flag for enetPeerGetRoundTripTime.
void enetPeerPublishRoundTrip(ENET_PEER* peer);
