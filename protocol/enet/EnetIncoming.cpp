#include "EnetIncoming.h"

#include "EnetMemory.h"
#include "EnetPeerState.h"
#include "EnetTime.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t clampMtu(uint32_t mtu) {
    return std::clamp(mtu, ENET_PROTOCOL_MINIMUM_MTU, ENET_PROTOCOL_MAXIMUM_MTU);
}

uint32_t clampWindowSize(uint32_t windowSize) {
    return std::clamp(windowSize, ENET_PROTOCOL_MINIMUM_WINDOW_SIZE, ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
}

uint32_t windowFromBandwidth(uint32_t bandwidth) {
    return (bandwidth / ENET_PEER_WINDOW_SIZE_SCALE) * ENET_PROTOCOL_MINIMUM_WINDOW_SIZE;
}

// The window a peer may use towards us, from our outgoing and its incoming bandwidth.
uint32_t peerWindowSize(const ENET_HOST* host, const ENET_PEER* peer) {
    uint32_t windowSize;
    if (host->outgoingBandwidth == 0 && peer->incomingBandwidth == 0) {
        windowSize = ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE;
    } else if (host->outgoingBandwidth == 0 || peer->incomingBandwidth == 0) {
        windowSize = windowFromBandwidth(std::max(host->outgoingBandwidth, peer->incomingBandwidth));
    } else {
        windowSize = windowFromBandwidth(std::min(host->outgoingBandwidth, peer->incomingBandwidth));
    }
    return clampWindowSize(windowSize);
}

bool isConnected(const ENET_PEER* peer) {
    return peer->state == PEER_CONNECTED || peer->state == PEER_DISCONNECT_LATER;
}

constexpr uint8_t CONNECTION_TAG_MASK = ENET_PROTOCOL_HEADER_TAG_MASK >> ENET_PROTOCOL_HEADER_TAG_SHIFT;

uint8_t nextConnectionTag(uint8_t offered, uint8_t fallback, uint8_t avoid) {
    uint8_t tag = offered == 0xFF ? fallback : offered;
    tag = (tag + 1) & CONNECTION_TAG_MASK;
    if (tag == avoid) {
        tag = (tag + 1) & CONNECTION_TAG_MASK;
    }
    return tag;
}

// Removes the acknowledged command; its command number, or CMD_NONE when it is not outstanding.
uint8_t removeSentReliableCommand(ENET_PEER* peer, uint16_t reliableSequenceNumber, uint8_t channelID) {
    auto matches = [&](ENET_OUTGOING_COMMAND* c) {
        return c->reliableSequenceNumber == reliableSequenceNumber &&
               c->command[enet_field::CHANNEL_ID] == channelID;
    };
    ENET_OUTGOING_COMMAND* found = nullptr;
    bool wasSent = true;
    for (ENET_LIST_NODE* n = enetListBegin(&peer->sentReliableCommands);
         n != enetListEnd(&peer->sentReliableCommands); n = n->next) {
        auto* c = enetListRecord<ENET_OUTGOING_COMMAND>(n);
        if (matches(c)) {
            found = c;
            break;
        }
    }
    // Commands sent before and queued again for retransmission lead their lists.
    for (ENET_LIST* list : {&peer->outgoingCommands, &peer->outgoingSendReliableCommands}) {
        for (ENET_LIST_NODE* n = enetListBegin(list); found == nullptr && n != enetListEnd(list);
             n = n->next) {
            auto* c = enetListRecord<ENET_OUTGOING_COMMAND>(n);
            if (!(c->command[0] & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE)) {
                continue;
            }
            if (c->sendAttempts < 1) {
                break;
            }
            if (matches(c)) {
                found = c;
                wasSent = false;
            }
        }
    }
    if (found == nullptr) {
        return CMD_NONE;
    }

    if (channelID < peer->channelCount) {
        ENET_CHANNEL* channel = &peer->channels[channelID];
        uint16_t reliableWindow = reliableSequenceNumber / ENET_PEER_RELIABLE_WINDOW_SIZE;
        if (channel->reliableWindows[reliableWindow] > 0) {
            --channel->reliableWindows[reliableWindow];
            if (channel->reliableWindows[reliableWindow] == 0) {
                channel->usedReliableWindows &= static_cast<uint16_t>(~(1u << reliableWindow));
            }
        }
    }
    uint8_t number = commandNumber(found->command);
    enetListRemove(&found->link);
    if (found->packet != nullptr && wasSent) {
        peer->reliableDataInTransit -= found->fragmentLength;
    }
    enetPeerFreeOutgoingCommand(found, true);

    if (!enetListEmpty(&peer->sentReliableCommands)) {
        auto* first = enetListRecord<ENET_OUTGOING_COMMAND>(enetListBegin(&peer->sentReliableCommands));
        peer->nextTimeout = first->sentTime + first->roundTripTimeout;
    }
    return number;
}

ENET_PEER* handleConnect(ENET_HOST* host, const uint8_t* command) {
    uint32_t channelCount = readBe32(command + enet_field::CHANNEL_COUNT);
    if (channelCount < ENET_PROTOCOL_MINIMUM_CHANNEL_COUNT ||
        channelCount > ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT) {
        return nullptr;
    }
    uint32_t connectID;
    memcpy(&connectID, command + enet_field::CONNECT_ID, sizeof(connectID));

    ENET_PEER* peer = nullptr;
    size_t duplicatePeers = 0;
    for (size_t i = 0; i < host->peerCount; ++i) {
        ENET_PEER* current = &host->peers[i];
        if (current->state == PEER_DISCONNECTED) {
            if (peer == nullptr) {
                peer = current;
            }
        } else if (current->state != PEER_CONNECTING &&
                   enetAddressEqual(&current->address, &host->receivedAddress)) {
            if (current->connectID == connectID) {
                return nullptr;
            }
            ++duplicatePeers;
        }
    }
    if (peer == nullptr || duplicatePeers >= host->duplicatePeers) {
        return nullptr;
    }

    if (channelCount > host->channelLimit) {
        channelCount = static_cast<uint32_t>(host->channelLimit);
    }
    peer->channels = static_cast<ENET_CHANNEL*>(enetCalloc(channelCount, sizeof(ENET_CHANNEL)));
    peer->channelCount = channelCount;
    for (size_t i = 0; i < channelCount; ++i) {
        enetListClear(&peer->channels[i].incomingReliableCommands);
        enetListClear(&peer->channels[i].incomingUnreliableCommands);
    }
    peer->state = PEER_ACKNOWLEDGING_CONNECT;
    peer->connectID = connectID;
    peer->address = host->receivedAddress;
    peer->localAddress = host->receivedLocalAddress;
    peer->outgoingPeerID = readBe16(command + enet_field::OUTGOING_PEER_ID);
    peer->incomingBandwidth = readBe32(command + enet_field::INCOMING_BANDWIDTH);
    peer->outgoingBandwidth = readBe32(command + enet_field::OUTGOING_BANDWIDTH);
    peer->packetThrottleInterval = readBe32(command + enet_field::PACKET_THROTTLE_INTERVAL);
    peer->packetThrottleAcceleration = readBe32(command + enet_field::PACKET_THROTTLE_ACCELERATION);
    peer->packetThrottleDeceleration = readBe32(command + enet_field::PACKET_THROTTLE_DECELERATION);
    peer->eventData = readBe32(command + enet_field::CONNECT_DATA);

    uint8_t outgoingTag = nextConnectionTag(command[enet_field::INCOMING_CONNECTION_TAG],
                                            peer->outgoingConnectionTag, peer->outgoingConnectionTag);
    peer->outgoingConnectionTag = outgoingTag;
    uint8_t incomingTag = nextConnectionTag(command[enet_field::OUTGOING_CONNECTION_TAG],
                                            peer->incomingConnectionTag, peer->incomingConnectionTag);
    peer->incomingConnectionTag = incomingTag;

    uint32_t mtu = clampMtu(readBe32(command + enet_field::MTU));
    if (mtu < peer->mtu) {
        peer->mtu = mtu;
    }
    peer->windowSize = peerWindowSize(host, peer);

    uint32_t windowSize = host->incomingBandwidth == 0 ? ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE
                                                       : windowFromBandwidth(host->incomingBandwidth);
    windowSize = std::min(windowSize, readBe32(command + enet_field::WINDOW_SIZE));
    windowSize = clampWindowSize(windowSize);

    uint8_t verify[ENET_PROTOCOL_MAXIMUM_COMMAND_SIZE] = {};
    verify[enet_field::COMMAND] = CMD_VERIFY_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    verify[enet_field::CHANNEL_ID] = ENET_PROTOCOL_PEER_CHANNEL;
    writeBe16(verify + enet_field::OUTGOING_PEER_ID, peer->incomingPeerID);
    verify[enet_field::INCOMING_CONNECTION_TAG] = outgoingTag;
    verify[enet_field::OUTGOING_CONNECTION_TAG] = incomingTag;
    writeBe32(verify + enet_field::MTU, peer->mtu);
    writeBe32(verify + enet_field::WINDOW_SIZE, windowSize);
    writeBe32(verify + enet_field::CHANNEL_COUNT, channelCount);
    writeBe32(verify + enet_field::INCOMING_BANDWIDTH, host->incomingBandwidth);
    writeBe32(verify + enet_field::OUTGOING_BANDWIDTH, host->outgoingBandwidth);
    writeBe32(verify + enet_field::PACKET_THROTTLE_INTERVAL, peer->packetThrottleInterval);
    writeBe32(verify + enet_field::PACKET_THROTTLE_ACCELERATION, peer->packetThrottleAcceleration);
    writeBe32(verify + enet_field::PACKET_THROTTLE_DECELERATION, peer->packetThrottleDeceleration);
    memcpy(verify + enet_field::CONNECT_ID, &peer->connectID, sizeof(peer->connectID));
    enetPeerQueueOutgoingCommand(peer, verify, nullptr, 0, 0);
    return peer;
}

int handleVerifyConnect(ENET_HOST* host, ENET_EVENT* event, ENET_PEER* peer, const uint8_t* command) {
    if (peer->state != PEER_CONNECTING) {
        return 0;
    }
    uint32_t channelCount = readBe32(command + enet_field::CHANNEL_COUNT);
    uint32_t connectID;
    memcpy(&connectID, command + enet_field::CONNECT_ID, sizeof(connectID));
    if (channelCount < ENET_PROTOCOL_MINIMUM_CHANNEL_COUNT ||
        channelCount > ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT ||
        readBe32(command + enet_field::PACKET_THROTTLE_INTERVAL) != peer->packetThrottleInterval ||
        readBe32(command + enet_field::PACKET_THROTTLE_ACCELERATION) != peer->packetThrottleAcceleration ||
        readBe32(command + enet_field::PACKET_THROTTLE_DECELERATION) != peer->packetThrottleDeceleration ||
        connectID != peer->connectID) {
        peer->eventData = 0;
        dispatchState(host, peer, PEER_ZOMBIE);
        return -1;
    }
    removeSentReliableCommand(peer, 1, ENET_PROTOCOL_PEER_CHANNEL);
    if (channelCount < peer->channelCount) {
        peer->channelCount = channelCount;
    }
    peer->outgoingPeerID = readBe16(command + enet_field::OUTGOING_PEER_ID);
    // Headers carry two bits of tag: a wider value would spill into the header flags of what we send.
    peer->incomingConnectionTag = command[enet_field::INCOMING_CONNECTION_TAG] & CONNECTION_TAG_MASK;
    peer->outgoingConnectionTag = command[enet_field::OUTGOING_CONNECTION_TAG] & CONNECTION_TAG_MASK;
    uint32_t mtu = clampMtu(readBe32(command + enet_field::MTU));
    if (mtu < peer->mtu) {
        peer->mtu = mtu;
    }
    uint32_t windowSize = clampWindowSize(readBe32(command + enet_field::WINDOW_SIZE));
    if (windowSize < peer->windowSize) {
        peer->windowSize = windowSize;
    }
    peer->incomingBandwidth = readBe32(command + enet_field::INCOMING_BANDWIDTH);
    peer->outgoingBandwidth = readBe32(command + enet_field::OUTGOING_BANDWIDTH);
    notifyConnect(host, peer, event);
    return 0;
}

int handleAcknowledge(ENET_HOST* host, ENET_EVENT* event, ENET_PEER* peer, const uint8_t* command) {
    if (peer->state == PEER_DISCONNECTED || peer->state == PEER_ZOMBIE) {
        return 0;
    }
    uint32_t receivedSentTime = readBe16(command + enet_field::RECEIVED_SENT_TIME);
    receivedSentTime |= host->serviceTime & 0xFFFF0000u;
    if ((receivedSentTime & 0x8000) > (host->serviceTime & 0x8000)) {
        receivedSentTime -= 0x10000;
    }
    if (enetTimeLess(host->serviceTime, receivedSentTime)) {
        return 0;
    }
    uint32_t roundTripTime = std::max(enetTimeDifference(host->serviceTime, receivedSentTime), 1u);

    if (peer->lastReceiveTime > 0) {
        enetPeerThrottle(peer, roundTripTime);
        peer->roundTripTimeVariance -= (peer->roundTripTimeVariance + 3) / 4;
        if (roundTripTime >= peer->roundTripTime) {
            uint32_t difference = roundTripTime - peer->roundTripTime;
            peer->roundTripTimeVariance += (difference + 3) / 4;
            peer->roundTripTime += (difference + 7) / 8;
        } else {
            uint32_t difference = peer->roundTripTime - roundTripTime;
            peer->roundTripTimeVariance += (difference + 3) / 4;
            peer->roundTripTime -= (difference + 7) / 8;
        }
    } else {
        peer->roundTripTime = roundTripTime;
        peer->roundTripTimeVariance = (roundTripTime + 1) / 2;
    }
    peer->lowestRoundTripTime = std::min(peer->lowestRoundTripTime, peer->roundTripTime);
    peer->highestRoundTripTimeVariance =
        std::max(peer->highestRoundTripTimeVariance, peer->roundTripTimeVariance);
    if (peer->packetThrottleEpoch == 0 ||
        enetTimeDifference(host->serviceTime, peer->packetThrottleEpoch) >= peer->packetThrottleInterval) {
        peer->lastRoundTripTime = peer->lowestRoundTripTime;
        peer->lastRoundTripTimeVariance = std::max(peer->highestRoundTripTimeVariance, 1u);
        peer->lowestRoundTripTime = peer->roundTripTime;
        peer->highestRoundTripTimeVariance = peer->roundTripTimeVariance;
        peer->packetThrottleEpoch = host->serviceTime;
    }
    peer->lastReceiveTime = std::max(host->serviceTime, 1u);
    peer->earliestTimeout = 0;
    enetPeerPublishRoundTrip(peer);

    uint16_t receivedReliableSequenceNumber =
        readBe16(command + enet_field::RECEIVED_RELIABLE_SEQUENCE_NUMBER);
    uint8_t number =
        removeSentReliableCommand(peer, receivedReliableSequenceNumber, command[enet_field::CHANNEL_ID]);

    switch (peer->state) {
    case PEER_ACKNOWLEDGING_CONNECT:
        if (number != CMD_VERIFY_CONNECT) {
            return -1;
        }
        notifyConnect(host, peer, event);
        break;
    case PEER_DISCONNECTING:
        if (number != CMD_DISCONNECT) {
            return -1;
        }
        notifyDisconnect(host, peer, event);
        break;
    case PEER_DISCONNECT_LATER:
        if (!enetPeerHasOutgoingCommands(peer)) {
            enetPeerDisconnect(peer, peer->eventData);
        }
        break;
    default:
        break;
    }
    return 0;
}

int handleDisconnect(ENET_HOST* host, ENET_PEER* peer, const uint8_t* command) {
    if (peer->state == PEER_DISCONNECTED || peer->state == PEER_ZOMBIE ||
        peer->state == PEER_ACKNOWLEDGING_DISCONNECT) {
        return 0;
    }
    enetPeerResetQueues(peer);
    if (peer->state == PEER_CONNECTION_SUCCEEDED || peer->state == PEER_DISCONNECTING ||
        peer->state == PEER_CONNECTING) {
        dispatchState(host, peer, PEER_ZOMBIE);
    } else if (!isConnected(peer)) {
        if (peer->state == PEER_CONNECTION_PENDING) {
            host->recalculateBandwidthLimits = 1;
        }
        enetPeerReset(peer);
    } else if (command[0] & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) {
        changeState(host, peer, PEER_ACKNOWLEDGING_DISCONNECT);
    } else {
        dispatchState(host, peer, PEER_ZOMBIE);
    }
    if (peer->state != PEER_DISCONNECTED) {
        peer->eventData = readBe32(command + enet_field::DISCONNECT_DATA);
    }
    return 0;
}

// The entry checks every data command shares; the payload (dataLength bytes) follows the command at
// *cursor, which then moves past it.
bool takePayload(ENET_HOST* host, ENET_PEER* peer, const uint8_t* command, size_t dataLength,
                 const uint8_t** cursor, const uint8_t* end) {
    if (command[enet_field::CHANNEL_ID] >= peer->channelCount || !isConnected(peer) ||
        dataLength > host->maximumPacketSize || dataLength > static_cast<size_t>(end - *cursor)) {
        return false;
    }
    *cursor += dataLength;
    return true;
}

int handleSendReliable(ENET_HOST* host, ENET_PEER* peer, const uint8_t* command, const uint8_t** cursor,
                       const uint8_t* end) {
    size_t dataLength = readBe16(command + enet_field::RELIABLE_DATA_LENGTH);
    const uint8_t* payload = *cursor;
    if (!takePayload(host, peer, command, dataLength, cursor, end) ||
        enetPeerQueueIncomingCommand(peer, command, payload, dataLength, PACKET_RELIABLE, 0) == nullptr) {
        return -1;
    }
    return 0;
}

int handleSendUnreliable(ENET_HOST* host, ENET_PEER* peer, const uint8_t* command, const uint8_t** cursor,
                         const uint8_t* end) {
    size_t dataLength = readBe16(command + enet_field::UNRELIABLE_DATA_LENGTH);
    const uint8_t* payload = *cursor;
    if (!takePayload(host, peer, command, dataLength, cursor, end) ||
        enetPeerQueueIncomingCommand(peer, command, payload, dataLength, 0, 0) == nullptr) {
        return -1;
    }
    return 0;
}

int handleSendUnsequenced(ENET_HOST* host, ENET_PEER* peer, const uint8_t* command, const uint8_t** cursor,
                          const uint8_t* end) {
    size_t dataLength = readBe16(command + enet_field::UNSEQUENCED_DATA_LENGTH);
    const uint8_t* payload = *cursor;
    if (!takePayload(host, peer, command, dataLength, cursor, end)) {
        return -1;
    }
    uint32_t unsequencedGroup = readBe16(command + enet_field::UNSEQUENCED_GROUP);
    uint32_t index = unsequencedGroup % ENET_PEER_UNSEQUENCED_WINDOW_SIZE;
    if (unsequencedGroup < peer->incomingUnsequencedGroup) {
        unsequencedGroup += 0x10000;
    }
    if (unsequencedGroup >= static_cast<uint32_t>(peer->incomingUnsequencedGroup) +
                                ENET_PEER_FREE_UNSEQUENCED_WINDOWS * ENET_PEER_UNSEQUENCED_WINDOW_SIZE) {
        return 0;
    }
    unsequencedGroup &= 0xFFFF;
    if (unsequencedGroup - index != peer->incomingUnsequencedGroup) {
        peer->incomingUnsequencedGroup = static_cast<uint16_t>(unsequencedGroup - index);
        memset(peer->unsequencedWindow, 0, sizeof(peer->unsequencedWindow));
    } else if (peer->unsequencedWindow[index / 32] & (1u << (index % 32))) {
        return 0;
    }
    if (enetPeerQueueIncomingCommand(peer, command, payload, dataLength, PACKET_UNSEQUENCED, 0) == nullptr) {
        return -1;
    }
    peer->unsequencedWindow[index / 32] |= 1u << (index % 32);
    return 0;
}

struct FragmentFields {
    uint32_t fragmentNumber;
    uint32_t fragmentCount;
    uint32_t fragmentOffset;
    uint32_t totalLength;
};

FragmentFields readFragmentFields(const uint8_t* command) {
    return {readBe32(command + enet_field::FRAGMENT_NUMBER), readBe32(command + enet_field::FRAGMENT_COUNT),
            readBe32(command + enet_field::FRAGMENT_OFFSET), readBe32(command + enet_field::TOTAL_LENGTH)};
}

// Every fragment carries at least one byte, so a packet has no more fragments than bytes: a larger count
// would only make the receiver hold a fragment bitmap out of proportion to the packet.
bool fragmentFieldsValid(const ENET_HOST* host, const FragmentFields& f, size_t fragmentLength) {
    return f.fragmentCount <= ENET_PROTOCOL_MAXIMUM_FRAGMENT_COUNT && f.fragmentCount <= f.totalLength &&
           f.fragmentNumber < f.fragmentCount && f.totalLength <= host->maximumPacketSize &&
           f.fragmentOffset < f.totalLength && fragmentLength <= f.totalLength - f.fragmentOffset;
}

// Stores one fragment into the reassembly record; true when it was new and completed the packet.
bool storeFragment(ENET_INCOMING_COMMAND* startCommand, const FragmentFields& f, const uint8_t* payload,
                   size_t fragmentLength) {
    uint32_t word = f.fragmentNumber / 32;
    uint32_t bit = 1u << (f.fragmentNumber % 32);
    if (startCommand->fragments[word] & bit) {
        return false;
    }
    --startCommand->fragmentsRemaining;
    startCommand->fragments[word] |= bit;
    ENET_PACKET* packet = startCommand->packet;
    if (f.fragmentOffset + fragmentLength > packet->dataLength) {
        fragmentLength = packet->dataLength - f.fragmentOffset;
    }
    memcpy(packet->data + f.fragmentOffset, payload, fragmentLength);
    return startCommand->fragmentsRemaining == 0;
}

int handleSendFragment(ENET_HOST* host, ENET_PEER* peer, const uint8_t* command, const uint8_t** cursor,
                       const uint8_t* end) {
    size_t fragmentLength = readBe16(command + enet_field::FRAGMENT_DATA_LENGTH);
    const uint8_t* payload = *cursor;
    if (!takePayload(host, peer, command, fragmentLength, cursor, end) || fragmentLength == 0) {
        return -1;
    }
    ENET_CHANNEL* channel = &peer->channels[command[enet_field::CHANNEL_ID]];
    uint16_t channelReliable = channel->incomingReliableSequenceNumber;
    uint16_t startSequenceNumber = readBe16(command + enet_field::START_SEQUENCE_NUMBER);
    uint16_t startWindow = enetPeerReliableWindow(startSequenceNumber, channelReliable);
    uint16_t currentWindow = channelReliable / ENET_PEER_RELIABLE_WINDOW_SIZE;
    if (startWindow < currentWindow || startWindow >= currentWindow + ENET_PEER_FREE_RELIABLE_WINDOWS - 1) {
        return 0;
    }
    FragmentFields f = readFragmentFields(command);
    if (!fragmentFieldsValid(host, f, fragmentLength)) {
        return -1;
    }

    ENET_INCOMING_COMMAND* startCommand = enetPeerFindIncomingReliable(channel, startSequenceNumber).same;
    if (startCommand != nullptr && (commandNumber(startCommand->command) != CMD_SEND_FRAGMENT ||
                                    f.totalLength != startCommand->packet->dataLength ||
                                    f.fragmentCount != startCommand->fragmentCount)) {
        return -1;
    }
    if (startCommand == nullptr) {
        uint8_t startImage[ENET_PROTOCOL_COMMAND_HEADER_SIZE];
        memcpy(startImage, command, sizeof(startImage));
        writeBe16(startImage + enet_field::RELIABLE_SEQUENCE_NUMBER, startSequenceNumber);
        startCommand = enetPeerQueueIncomingCommand(peer, startImage, nullptr, f.totalLength, PACKET_RELIABLE,
                                                    f.fragmentCount);
        if (startCommand == nullptr) {
            return -1;
        }
    }
    if (storeFragment(startCommand, f, payload, fragmentLength)) {
        enetPeerDispatchIncomingReliable(peer, channel, nullptr);
    }
    return 0;
}

int handleSendUnreliableFragment(ENET_HOST* host, ENET_PEER* peer, const uint8_t* command,
                                 const uint8_t** cursor, const uint8_t* end) {
    size_t fragmentLength = readBe16(command + enet_field::FRAGMENT_DATA_LENGTH);
    const uint8_t* payload = *cursor;
    if (!takePayload(host, peer, command, fragmentLength, cursor, end)) {
        return -1;
    }
    ENET_CHANNEL* channel = &peer->channels[command[enet_field::CHANNEL_ID]];
    uint16_t channelReliable = channel->incomingReliableSequenceNumber;
    uint16_t reliableSequenceNumber = readBe16(command + enet_field::RELIABLE_SEQUENCE_NUMBER);
    uint16_t startSequenceNumber = readBe16(command + enet_field::START_SEQUENCE_NUMBER);
    uint16_t reliableWindow = enetPeerReliableWindow(reliableSequenceNumber, channelReliable);
    uint16_t currentWindow = channelReliable / ENET_PEER_RELIABLE_WINDOW_SIZE;
    if (reliableWindow < currentWindow ||
        reliableWindow >= currentWindow + ENET_PEER_FREE_RELIABLE_WINDOWS - 1) {
        return 0;
    }
    if (reliableSequenceNumber == channelReliable &&
        startSequenceNumber <= channel->incomingUnreliableSequenceNumber) {
        return 0;
    }
    FragmentFields f = readFragmentFields(command);
    if (!fragmentFieldsValid(host, f, fragmentLength)) {
        return -1;
    }

    ENET_INCOMING_COMMAND* startCommand =
        enetPeerFindIncomingUnreliable(channel, reliableSequenceNumber, startSequenceNumber).same;
    if (startCommand != nullptr && (commandNumber(startCommand->command) != CMD_SEND_UNRELIABLE_FRAGMENT ||
                                    f.totalLength != startCommand->packet->dataLength ||
                                    f.fragmentCount != startCommand->fragmentCount)) {
        return -1;
    }
    if (startCommand == nullptr) {
        startCommand = enetPeerQueueIncomingCommand(peer, command, nullptr, f.totalLength,
                                                    PACKET_UNRELIABLE_FRAGMENT, f.fragmentCount);
        if (startCommand == nullptr) {
            return -1;
        }
    }
    if (storeFragment(startCommand, f, payload, fragmentLength)) {
        enetPeerDispatchIncomingUnreliable(peer, channel, nullptr);
    }
    return 0;
}

int handleBandwidthLimit(ENET_HOST* host, ENET_PEER* peer, const uint8_t* command) {
    if (!isConnected(peer)) {
        return -1;
    }
    if (peer->incomingBandwidth != 0) {
        --host->bandwidthLimitedPeers;
    }
    peer->incomingBandwidth = readBe32(command + enet_field::LIMIT_INCOMING_BANDWIDTH);
    peer->outgoingBandwidth = readBe32(command + enet_field::LIMIT_OUTGOING_BANDWIDTH);
    if (peer->incomingBandwidth != 0) {
        ++host->bandwidthLimitedPeers;
    }
    peer->windowSize = peerWindowSize(host, peer);
    return 0;
}

int handleThrottleConfigure(ENET_PEER* peer, const uint8_t* command) {
    if (!isConnected(peer)) {
        return -1;
    }
    peer->packetThrottleInterval = readBe32(command + enet_field::THROTTLE_INTERVAL);
    peer->packetThrottleAcceleration = readBe32(command + enet_field::THROTTLE_ACCELERATION);
    peer->packetThrottleDeceleration = readBe32(command + enet_field::THROTTLE_DECELERATION);
    return 0;
}

} // namespace

int handleIncomingCommands(ENET_HOST* host, ENET_EVENT* event) {
    ENET_PROTOCOL_HEADER_INFO header;
    if (!enetProtocolReadHeader(host->receivedData, host->receivedDataLength, &header)) {
        return 0;
    }
    ENET_PEER* peer = nullptr;
    if (header.peerID != ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        if (header.peerID >= host->peerCount) {
            return 0;
        }
        peer = &host->peers[header.peerID];
        if (peer->state == PEER_DISCONNECTED || peer->state == PEER_ZOMBIE ||
            (peer->outgoingPeerID < ENET_PROTOCOL_MAXIMUM_PEER_ID &&
             header.connectionTag != peer->incomingConnectionTag)) {
            return 0;
        }
    }
    if (header.compressed) {
        return 0;
    }
    if (peer != nullptr) {
        peer->address = host->receivedAddress;
        peer->localAddress = host->receivedLocalAddress;
        peer->incomingDataTotal += static_cast<uint32_t>(host->receivedDataLength);
    }

    const uint8_t* cursor = host->receivedData + header.headerSize;
    const uint8_t* end = host->receivedData + host->receivedDataLength;
    while (cursor < end && end - cursor >= static_cast<ptrdiff_t>(ENET_PROTOCOL_COMMAND_HEADER_SIZE)) {
        const uint8_t* command = cursor;
        uint8_t number = commandNumber(command);
        if (number >= CMD_COUNT) {
            break;
        }
        size_t commandSize = enetProtocolCommandSize(number);
        if (commandSize == 0 || commandSize > static_cast<size_t>(end - cursor)) {
            break;
        }
        cursor += commandSize;
        if (peer == nullptr && number != CMD_CONNECT) {
            break;
        }

        int result = 0;
        switch (number) {
        case CMD_ACKNOWLEDGE:
            result = handleAcknowledge(host, event, peer, command);
            break;
        case CMD_CONNECT:
            if (peer != nullptr) {
                result = -1;
                break;
            }
            peer = handleConnect(host, command);
            result = peer == nullptr ? -1 : 0;
            break;
        case CMD_VERIFY_CONNECT:
            result = handleVerifyConnect(host, event, peer, command);
            break;
        case CMD_DISCONNECT:
            result = handleDisconnect(host, peer, command);
            break;
        case CMD_PING:
            result = isConnected(peer) ? 0 : -1;
            break;
        case CMD_SEND_RELIABLE:
            result = handleSendReliable(host, peer, command, &cursor, end);
            break;
        case CMD_SEND_UNRELIABLE:
            result = handleSendUnreliable(host, peer, command, &cursor, end);
            break;
        case CMD_SEND_UNSEQUENCED:
            result = handleSendUnsequenced(host, peer, command, &cursor, end);
            break;
        case CMD_SEND_FRAGMENT:
            result = handleSendFragment(host, peer, command, &cursor, end);
            break;
        case CMD_BANDWIDTH_LIMIT:
            result = handleBandwidthLimit(host, peer, command);
            break;
        case CMD_THROTTLE_CONFIGURE:
            result = handleThrottleConfigure(peer, command);
            break;
        case CMD_SEND_UNRELIABLE_FRAGMENT:
            result = handleSendUnreliableFragment(host, peer, command, &cursor, end);
            break;
        default:
            result = -1;
            break;
        }
        if (result < 0) {
            break;
        }

        if (command[0] & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) {
            if (!header.hasSentTime) {
                break;
            }
            switch (peer->state) {
            case PEER_DISCONNECTING:
            case PEER_ACKNOWLEDGING_CONNECT:
            case PEER_DISCONNECTED:
            case PEER_ZOMBIE:
                break;
            case PEER_ACKNOWLEDGING_DISCONNECT:
                if (number == CMD_DISCONNECT) {
                    enetPeerQueueAcknowledgement(peer, command, header.sentTime);
                }
                break;
            default:
                enetPeerQueueAcknowledgement(peer, command, header.sentTime);
                break;
            }
        }
    }
    return (event != nullptr && event->type != EVENT_NONE) ? 1 : 0;
}
