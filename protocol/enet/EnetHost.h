// The transport host: one UDP socket and its peers, created, connected and destroyed here; the engine
// that services it is EnetService.h. In this system every host connects out through one peer (48
// channels for the control stream, 1 for RTSP); accepting connections works as the protocol requires.
#pragma once

#include "EnetAddress.h"
#include "EnetList.h"
#include "EnetPacket.h"
#include "EnetPeer.h"
#include "EnetProtocol.h"
#include "EnetSocket.h"

#include <cstddef>
#include <cstdint>

enum ENET_EVENT_TYPE : uint32_t {
    EVENT_NONE = 0,
    EVENT_CONNECT = 1,
    EVENT_DISCONNECT = 2,
    EVENT_RECEIVE = 3,
};

struct ENET_EVENT {
    ENET_EVENT_TYPE type;
    ENET_PEER* peer;
    uint8_t channelID;
    uint32_t data;
    ENET_PACKET* packet; // EVENT_RECEIVE: the caller's, to be destroyed with enetPacketDestroy
};

// Looks at every received datagram before the engine parses it (receivedData, receivedDataLength,
// receivedAddress and receivedLocalAddress of the host are set; enetProtocolReadHeader decodes the
// header): -1 fails the service call, 1 consumes the datagram (the service call returns 1 when the filter
// filled the event), 0 hands it to the engine.
using ENET_RECEIVE_FILTER = int (*)(ENET_HOST* host, ENET_EVENT* event);

struct ENET_HOST {
    ENET_SOCKET socket;
    // Bound to the unspecified address: each peer's datagrams leave from its localAddress.
    int pinLocalAddress;
    ENET_ADDRESS address;       // the bound local address
    uint32_t incomingBandwidth; // bytes per second, 0 = unlimited
    uint32_t outgoingBandwidth;
    uint32_t bandwidthThrottleEpoch;
    uint32_t mtu;
    uint32_t randomSeed;
    int recalculateBandwidthLimits;
    ENET_PEER* peers;
    size_t peerCount;
    size_t channelLimit;
    uint32_t serviceTime;
    ENET_LIST dispatchQueue;
    uint32_t totalQueued;
    // The datagram under construction.
    size_t packetSize;
    uint16_t headerFlags;
    uint8_t commands[ENET_PROTOCOL_MAXIMUM_PACKET_COMMANDS][ENET_PROTOCOL_MAXIMUM_COMMAND_SIZE];
    size_t commandCount;
    ENET_BUFFER buffers[ENET_BUFFER_MAXIMUM];
    size_t bufferCount;
    uint8_t headerData[ENET_PROTOCOL_HEADER_SIZE];
    uint8_t receiveBuffer[ENET_HOST_RECEIVE_BUFFER_SIZE];
    ENET_ADDRESS receivedAddress;
    ENET_ADDRESS receivedLocalAddress;
    const uint8_t* receivedData;
    size_t receivedDataLength;
    uint32_t totalSentData;
    uint32_t totalSentPackets;
    uint32_t totalReceivedData;
    uint32_t totalReceivedPackets;
    ENET_RECEIVE_FILTER receiveFilter;
    size_t connectedPeers;
    size_t bandwidthLimitedPeers;
    size_t duplicatePeers;
    size_t maximumPacketSize;
    // What a peer's waiting incoming commands may hold, payloads and records (ENET_PEER::totalWaitingData).
    size_t maximumWaitingData;
    int wakeEvent; // eventfd behind enetHostInterrupt
};

// A host with its own UDP socket of the family (AF_INET or AF_INET6; IPv6 sockets take IPv4 peers as
// IPv4-mapped addresses), bound to bindAddress when it is given (port 0 = any), with peerCount peers
// (at most 4095) and channelLimit channels per peer (0 or above 255 = 255). Bandwidths in bytes per
// second, 0 = unlimited. Null on failure, leaving nothing behind (errno set).
ENET_HOST* enetHostCreate(int family, const ENET_ADDRESS* bindAddress, size_t peerCount, size_t channelLimit,
                          uint32_t incomingBandwidth, uint32_t outgoingBandwidth);
// Starts connecting the first disconnected peer to address with channelCount channels (clamped to 1-255)
// and the connect data; the connection completes in enetHostService. Null when no peer is free.
ENET_PEER* enetHostConnect(ENET_HOST* host, const ENET_ADDRESS* address, size_t channelCount, uint32_t data);
// Closes the socket and frees every peer with its queues. Null is ignored.
void enetHostDestroy(ENET_HOST* host);
// Ends the host's current or next wait (in enetHostService or enetHostWait) early. The one host call that
// is safe from any thread without the caller's lock; an interrupt made while nothing waits ends the next
// wait at once.
void enetHostInterrupt(ENET_HOST* host);
// Waits up to timeout ms for the host's socket to become ready for what *condition asks (WAIT_SEND,
// WAIT_RECEIVE) and reports the ready conditions there: WAIT_INTERRUPT when enetHostInterrupt ended the
// wait, none when the time passed or a signal cut it short. Needs no lock: it touches only the socket and
// the interrupt. 0, or -1 on error.
int enetHostWait(ENET_HOST* host, uint32_t* condition, uint32_t timeout);
// The next number of the host's Mulberry32 generator (connect IDs).
uint32_t enetHostRandom(ENET_HOST* host);
