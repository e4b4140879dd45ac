/*
 * Queues, orders and delivers the commands of a peer and moves the peer between its connection
 * states. Outgoing data goes from enetPeerSend through enetPeerSetupOutgoingCommand, which numbers
 * it, onto one of two outgoing lists. Incoming data is sorted into a channel list by
 * enetPeerQueueIncomingCommand, moved to dispatchedCommands when its turn has come and handed out
 * by enetPeerReceive. Its size counts in totalWaitingData until it is received or freed. The
 * host's connection counters are adjusted from the old state, so enetPeerOnConnect and
 * enetPeerOnDisconnect must run before the state changes.
 */
#include "EnetPeer.h"

#include "EnetHost.h"
#include "EnetMemory.h"
#include "EnetService.h"

#include <cstring>

// Returned by enetPeerQueueIncomingCommand for a dropped command that is not a fragment, so that a
// caller can tell it from the null of a refusal. Shared and static: it must not be freed.
ENET_INCOMING_COMMAND enetIgnoredIncomingCommand;

namespace {

// The command must be off its list already. Its size is given back before the release, which may
// destroy the packet.
void freeIncomingCommand(ENET_PEER* peer, ENET_INCOMING_COMMAND* incomingCommand) {
    if (incomingCommand->packet != nullptr) {
        peer->totalWaitingData -= enetPeerIncomingCommandSize(incomingCommand);
        enetPacketRelease(incomingCommand->packet, false);
    }
    enetFree(incomingCommand->fragments);
    enetFree(incomingCommand);
}

// Frees the commands in [first, last) except keep.
void removeIncomingCommands(ENET_PEER* peer, ENET_LIST_NODE* first, ENET_LIST_NODE* last,
                            ENET_INCOMING_COMMAND* keep) {
    ENET_LIST_NODE* current = first;
    while (current != last) {
        auto* incomingCommand = enetListRecord<ENET_INCOMING_COMMAND>(current);
        // Step on before the node is freed; its next pointer can't be read afterwards.
        current = current->next;
        if (incomingCommand == keep) {
            continue;
        }
        enetListRemove(&incomingCommand->link);
        freeIncomingCommand(peer, incomingCommand);
    }
}

void resetIncomingCommands(ENET_PEER* peer, ENET_LIST* list) {
    removeIncomingCommands(peer, enetListBegin(list), enetListEnd(list), nullptr);
}

void resetOutgoingCommands(ENET_LIST* list) {
    while (!enetListEmpty(list)) {
        auto* outgoingCommand = enetListRecord<ENET_OUTGOING_COMMAND>(enetListRemove(enetListBegin(list)));
        enetPeerFreeOutgoingCommand(outgoingCommand, false);
    }
}

// The flag is tested first because inserting a node that is already linked would break the list
// around it.
void markNeedsDispatch(ENET_PEER* peer) {
    if (!(peer->flags & PEER_FLAG_NEEDS_DISPATCH)) {
        enetListPushBack(&peer->host->dispatchQueue, &peer->dispatchLink);
        peer->flags |= PEER_FLAG_NEEDS_DISPATCH;
    }
}

// Moves [first, last) to the end of the dispatched commands.
void dispatchRun(ENET_PEER* peer, ENET_LIST_NODE* first, ENET_LIST_NODE* last) {
    if (first == last) {
        return;
    }
    // enetListMove takes an inclusive run, so the exclusive end becomes last->previous. For an
    // empty run that would be the node before first, hence the check above.
    enetListMove(enetListEnd(&peer->dispatchedCommands), first, last->previous);
    markNeedsDispatch(peer);
}

// Accepts the current window and those fewer than ENET_PEER_FREE_RELIABLE_WINDOWS - 1 ahead. With
// 8 free windows and current window 2, windows 2 to 8 pass and 9 does not. current itself passes,
// so callers must sort out that duplicate.
bool isWithinReceiveWindow(uint16_t reliableSequenceNumber, uint16_t current) {
    uint16_t window = enetPeerReliableWindow(reliableSequenceNumber, current);
    uint16_t currentWindow = current / ENET_PEER_RELIABLE_WINDOW_SIZE;
    return window >= currentWindow && window < currentWindow + ENET_PEER_FREE_RELIABLE_WINDOWS - 1;
}

// Uses the peer channel, which needs no entry in channels, so it works after enetPeerResetQueues
// has freed them.
void queueDisconnect(ENET_PEER* peer, uint8_t flags, uint32_t data) {
    uint8_t command[ENET_PROTOCOL_MAXIMUM_COMMAND_SIZE] = {};
    command[enet_field::COMMAND] = CMD_DISCONNECT | flags;
    command[enet_field::CHANNEL_ID] = ENET_PROTOCOL_PEER_CHANNEL;
    writeBe32(command + enet_field::DISCONNECT_DATA, data);
    enetPeerQueueOutgoingCommand(peer, command, nullptr, 0, 0);
}

} // namespace

void enetPeerFreeOutgoingCommand(ENET_OUTGOING_COMMAND* outgoingCommand, bool sent) {
    if (outgoingCommand->packet != nullptr) {
        enetPacketRelease(outgoingCommand->packet, sent);
    }
    enetFree(outgoingCommand);
}

// Packs three values into one atomic word, so that a reader on another thread gets a matching set
// from one load. Bit 63 marks PEER_CONNECTED, bits 32 to 62 hold the variance and the low half the
// time: connected, variance 5 and time 40 give 0x8000000500000028. Call it again after a change to
// one of them.
void enetPeerPublishRoundTrip(ENET_PEER* peer) {
    uint64_t value = (static_cast<uint64_t>(peer->state == PEER_CONNECTED) << 63) |
                     (static_cast<uint64_t>(peer->roundTripTimeVariance & 0x7FFFFFFF) << 32) |
                     peer->roundTripTime;
    peer->publishedRoundTrip.store(value, std::memory_order_relaxed);
}

// Reads the published word, not the live fields. If it was published in a state other than
// PEER_CONNECTED, PEER_DISCONNECT_LATER included, the outputs stay untouched. Either output may be
// null.
bool enetPeerGetRoundTripTime(const ENET_PEER* peer, uint32_t* roundTripTime, uint32_t* variance) {
    uint64_t value = peer->publishedRoundTrip.load(std::memory_order_relaxed);
    if (!(value >> 63)) {
        return false;
    }
    if (roundTripTime != nullptr) {
        *roundTripTime = static_cast<uint32_t>(value);
    }
    if (variance != nullptr) {
        *variance = static_cast<uint32_t>(value >> 32) & 0x7FFFFFFF;
    }
    return true;
}

// Judges one round trip sample: 1 for a good one, -1 for a bad one, else 0. With a last time of
// 100 and a variance of 10, a sample of 90 raises the throttle, 115 leaves it and 121 lowers it,
// being above 100 + 2 * 10.
int enetPeerThrottle(ENET_PEER* peer, uint32_t rtt) {
    // With a variance as large as the time itself a sample proves little, so rtt is ignored and
    // the throttle opens to its limit.
    if (peer->lastRoundTripTime <= peer->lastRoundTripTimeVariance) {
        peer->packetThrottle = peer->packetThrottleLimit;
    } else if (rtt <= peer->lastRoundTripTime) {
        peer->packetThrottle += peer->packetThrottleAcceleration;
        if (peer->packetThrottle > peer->packetThrottleLimit) {
            peer->packetThrottle = peer->packetThrottleLimit;
        }
        return 1;
    } else if (rtt > peer->lastRoundTripTime + 2 * peer->lastRoundTripTimeVariance) {
        if (peer->packetThrottle > peer->packetThrottleDeceleration) {
            peer->packetThrottle -= peer->packetThrottleDeceleration;
        } else {
            peer->packetThrottle = 0;
        }
        return -1;
    }
    return 0;
}

// A return of -1 leaves the reference count as it was, so the packet still belongs to the caller;
// on 0 the queued commands hold it. PEER_DISCONNECT_LATER already refuses new packets.
int enetPeerSend(ENET_PEER* peer, uint8_t channelID, ENET_PACKET* packet) {
    if (peer->state != PEER_CONNECTED || channelID >= peer->channelCount ||
        packet->dataLength > peer->host->maximumPacketSize) {
        return -1;
    }
    ENET_CHANNEL* channel = &peer->channels[channelID];
    size_t fragmentLength =
        peer->mtu - ENET_PROTOCOL_HEADER_SIZE - enetProtocolCommandSize(CMD_SEND_FRAGMENT);

    if (packet->dataLength > fragmentLength) {
        // Rounds up: 2500 bytes with a fragmentLength of 1000 give 3499 / 1000 = 3 fragments, at
        // offsets 0, 1000 and 2000 with 1000, 1000 and 500 bytes.
        size_t fragmentCount = (packet->dataLength + fragmentLength - 1) / fragmentLength;
        if (fragmentCount > ENET_PROTOCOL_MAXIMUM_FRAGMENT_COUNT) {
            return -1;
        }
        uint8_t commandByte;
        uint16_t startSequenceNumber;
        // Unreliable fragments need their flag, no PACKET_RELIABLE and an unreliable number that
        // is not used up. A large packet without these goes as reliable fragments, even if it
        // never asked for reliability.
        if ((packet->flags & (PACKET_RELIABLE | PACKET_UNRELIABLE_FRAGMENT)) == PACKET_UNRELIABLE_FRAGMENT &&
            channel->outgoingUnreliableSequenceNumber < 0xFFFF) {
            commandByte = CMD_SEND_UNRELIABLE_FRAGMENT;
            startSequenceNumber = static_cast<uint16_t>(channel->outgoingUnreliableSequenceNumber + 1);
        } else {
            commandByte = CMD_SEND_FRAGMENT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
            // Foretells the number that enetPeerSetupOutgoingCommand gives the first fragment, so
            // nothing else may be queued on the channel in between. From 7, three fragments get 8,
            // 9 and 10, and all carry start number 8.
            startSequenceNumber = static_cast<uint16_t>(channel->outgoingReliableSequenceNumber + 1);
        }
        ENET_LIST fragments;
        enetListClear(&fragments);
        size_t fragmentOffset = 0;
        for (size_t fragmentNumber = 0; fragmentOffset < packet->dataLength; ++fragmentNumber) {
            size_t length = packet->dataLength - fragmentOffset;
            if (length > fragmentLength) {
                length = fragmentLength;
            }
            auto* fragment = static_cast<ENET_OUTGOING_COMMAND*>(enetMalloc(sizeof(ENET_OUTGOING_COMMAND)));
            memset(fragment->command, 0, sizeof(fragment->command));
            fragment->fragmentOffset = static_cast<uint32_t>(fragmentOffset);
            fragment->fragmentLength = static_cast<uint16_t>(length);
            fragment->packet = packet;
            uint8_t* command = fragment->command;
            command[enet_field::COMMAND] = commandByte;
            command[enet_field::CHANNEL_ID] = channelID;
            writeBe16(command + enet_field::START_SEQUENCE_NUMBER, startSequenceNumber);
            writeBe16(command + enet_field::FRAGMENT_DATA_LENGTH, static_cast<uint16_t>(length));
            writeBe32(command + enet_field::FRAGMENT_COUNT, static_cast<uint32_t>(fragmentCount));
            writeBe32(command + enet_field::FRAGMENT_NUMBER, static_cast<uint32_t>(fragmentNumber));
            writeBe32(command + enet_field::TOTAL_LENGTH, static_cast<uint32_t>(packet->dataLength));
            writeBe32(command + enet_field::FRAGMENT_OFFSET, static_cast<uint32_t>(fragmentOffset));
            enetListPushBack(&fragments, &fragment->link);
            fragmentOffset += length;
        }
        // One reference for each fragment, since each is released on its own; the last release
        // destroys the packet.
        packet->referenceCount += fragmentCount;
        while (!enetListEmpty(&fragments)) {
            // Unlink from the local list first: the setup links the same node into one of the
            // peer's lists.
            auto* fragment = enetListRecord<ENET_OUTGOING_COMMAND>(enetListRemove(enetListBegin(&fragments)));
            enetPeerSetupOutgoingCommand(peer, fragment);
        }
        return 0;
    }

    uint8_t command[ENET_PROTOCOL_MAXIMUM_COMMAND_SIZE] = {};
    command[enet_field::CHANNEL_ID] = channelID;
    uint16_t length = static_cast<uint16_t>(packet->dataLength);
    if ((packet->flags & (PACKET_RELIABLE | PACKET_UNSEQUENCED)) == PACKET_UNSEQUENCED) {
        command[enet_field::COMMAND] = CMD_SEND_UNSEQUENCED | ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED;
        writeBe16(command + enet_field::UNSEQUENCED_DATA_LENGTH, length);
    } else if ((packet->flags & PACKET_RELIABLE) || channel->outgoingUnreliableSequenceNumber >= 0xFFFF) {
        command[enet_field::COMMAND] = CMD_SEND_RELIABLE | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
        writeBe16(command + enet_field::RELIABLE_DATA_LENGTH, length);
    } else {
        command[enet_field::COMMAND] = CMD_SEND_UNRELIABLE;
        writeBe16(command + enet_field::UNRELIABLE_DATA_LENGTH, length);
    }
    enetPeerQueueOutgoingCommand(peer, command, packet, 0, length);
    return 0;
}

// Returns null when nothing is dispatched, even if commands still wait in a channel for an earlier
// one. The caller takes over the packet.
ENET_PACKET* enetPeerReceive(ENET_PEER* peer, uint8_t* channelID) {
    if (enetListEmpty(&peer->dispatchedCommands)) {
        return nullptr;
    }
    auto* incomingCommand =
        enetListRecord<ENET_INCOMING_COMMAND>(enetListRemove(enetListBegin(&peer->dispatchedCommands)));
    if (channelID != nullptr) {
        *channelID = incomingCommand->command[enet_field::CHANNEL_ID];
    }
    ENET_PACKET* packet = incomingCommand->packet;
    // A plain decrement: enetPacketRelease would destroy the packet at 0, before the caller has
    // seen it.
    --packet->referenceCount;
    peer->totalWaitingData -= enetPeerIncomingCommandSize(incomingCommand);
    enetFree(incomingCommand->fragments);
    enetFree(incomingCommand);
    return packet;
}

// Numbers a command, completes its bytes and links it. The caller must have set command,
// fragmentOffset, fragmentLength and packet, and taken the packet reference. The channel must
// exist unless it is ENET_PROTOCOL_PEER_CHANNEL.
void enetPeerSetupOutgoingCommand(ENET_PEER* peer, ENET_OUTGOING_COMMAND* outgoingCommand) {
    uint8_t* command = outgoingCommand->command;
    uint8_t channelID = command[enet_field::CHANNEL_ID];
    peer->outgoingDataTotal +=
        static_cast<uint32_t>(enetProtocolCommandSize(command[0]) + outgoingCommand->fragmentLength);

    if (channelID == ENET_PROTOCOL_PEER_CHANNEL) {
        ++peer->outgoingReliableSequenceNumber;
        outgoingCommand->reliableSequenceNumber = peer->outgoingReliableSequenceNumber;
        outgoingCommand->unreliableSequenceNumber = 0;
    } else {
        ENET_CHANNEL* channel = &peer->channels[channelID];
        if (command[0] & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) {
            ++channel->outgoingReliableSequenceNumber;
            // Unreliable numbers count from the last reliable one: after reliable 8 the next
            // unreliable sends are (8, 1) and (8, 2). enetPeerDispatchIncomingReliable restarts
            // the receiving side in the same way.
            channel->outgoingUnreliableSequenceNumber = 0;
            outgoingCommand->reliableSequenceNumber = channel->outgoingReliableSequenceNumber;
            outgoingCommand->unreliableSequenceNumber = 0;
        } else if (command[0] & ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED) {
            ++peer->outgoingUnsequencedGroup;
            outgoingCommand->reliableSequenceNumber = 0;
            outgoingCommand->unreliableSequenceNumber = 0;
        } else {
            // Only the first fragment takes a new number, so the fragments of one packet share it.
            // An unfragmented command has offset 0 and takes one too.
            if (outgoingCommand->fragmentOffset == 0) {
                ++channel->outgoingUnreliableSequenceNumber;
            }
            outgoingCommand->reliableSequenceNumber = channel->outgoingReliableSequenceNumber;
            outgoingCommand->unreliableSequenceNumber = channel->outgoingUnreliableSequenceNumber;
        }
    }

    outgoingCommand->sendAttempts = 0;
    outgoingCommand->sentTime = 0;
    outgoingCommand->roundTripTimeout = 0;
    writeBe16(command + enet_field::RELIABLE_SEQUENCE_NUMBER, outgoingCommand->reliableSequenceNumber);
    // A running count over the whole host, not a clock time; it records the queueing order of
    // commands that land on different lists.
    outgoingCommand->queueTime = ++peer->host->totalQueued;

    // Unreliable fragments need nothing here, as enetPeerSend has already written their start
    // number.
    switch (commandNumber(command)) {
    case CMD_SEND_UNRELIABLE:
        writeBe16(command + enet_field::UNRELIABLE_SEQUENCE_NUMBER,
                  outgoingCommand->unreliableSequenceNumber);
        break;
    case CMD_SEND_UNSEQUENCED:
        writeBe16(command + enet_field::UNSEQUENCED_GROUP, peer->outgoingUnsequencedGroup);
        break;
    default:
        break;
    }

    // A ping or an acknowledged disconnect has no packet and goes on outgoingCommands, so a search
    // for pending reliable commands must look at both lists.
    if ((command[0] & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) && outgoingCommand->packet != nullptr) {
        enetListPushBack(&peer->outgoingSendReliableCommands, &outgoingCommand->link);
    } else {
        enetListPushBack(&peer->outgoingCommands, &outgoingCommand->link);
    }
}

// Copies a full command array, so command must point to a buffer of that size and not just to the
// bytes its type uses. The reference taken here is dropped by enetPeerFreeOutgoingCommand.
ENET_OUTGOING_COMMAND* enetPeerQueueOutgoingCommand(ENET_PEER* peer, const uint8_t* command,
                                                    ENET_PACKET* packet, uint32_t offset, uint16_t length) {
    auto* outgoingCommand = static_cast<ENET_OUTGOING_COMMAND*>(enetMalloc(sizeof(ENET_OUTGOING_COMMAND)));
    memcpy(outgoingCommand->command, command, sizeof(outgoingCommand->command));
    outgoingCommand->fragmentOffset = offset;
    outgoingCommand->fragmentLength = length;
    outgoingCommand->packet = packet;
    if (packet != nullptr) {
        ++packet->referenceCount;
    }
    enetPeerSetupOutgoingCommand(peer, outgoingCommand);
    return outgoingCommand;
}

ENET_ACKNOWLEDGEMENT* enetPeerQueueAcknowledgement(ENET_PEER* peer, const uint8_t* command,
                                                   uint16_t sentTime) {
    uint8_t channelID = command[enet_field::CHANNEL_ID];
    if (channelID < peer->channelCount) {
        ENET_CHANNEL* channel = &peer->channels[channelID];
        uint16_t reliableSequenceNumber = readBe16(command + enet_field::RELIABLE_SEQUENCE_NUMBER);
        uint16_t reliableWindow =
            enetPeerReliableWindow(reliableSequenceNumber, channel->incomingReliableSequenceNumber);
        uint16_t currentWindow = channel->incomingReliableSequenceNumber / ENET_PEER_RELIABLE_WINDOW_SIZE;
        // This band lies just past what isWithinReceiveWindow accepts. Such a command won't be
        // stored, and an acknowledgement would make the sender give up data that was never taken.
        // With 8 free windows and current window 0, windows 7 and 8 get none; other windows do.
        if (reliableWindow >= currentWindow + ENET_PEER_FREE_RELIABLE_WINDOWS - 1 &&
            reliableWindow <= currentWindow + ENET_PEER_FREE_RELIABLE_WINDOWS) {
            return nullptr;
        }
    }
    auto* acknowledgement = static_cast<ENET_ACKNOWLEDGEMENT*>(enetMalloc(sizeof(ENET_ACKNOWLEDGEMENT)));
    peer->outgoingDataTotal += static_cast<uint32_t>(enetProtocolCommandSize(CMD_ACKNOWLEDGE));
    acknowledgement->sentTime = sentTime;
    memcpy(acknowledgement->command, command, sizeof(acknowledgement->command));
    enetListPushBack(&peer->acknowledgements, &acknowledgement->link);
    return acknowledgement;
}

// Dispatches the front run of complete commands without a gap. From number 4, with 5, a finished
// 3-fragment command 6 and 9 waiting, the number goes to 5, then 6 + 3 - 1 = 8, then 9, and all
// three move. If 6 lacked a fragment, only 5 would go.
void enetPeerDispatchIncomingReliable(ENET_PEER* peer, ENET_CHANNEL* channel, ENET_INCOMING_COMMAND* queued) {
    ENET_LIST_NODE* current = enetListBegin(&channel->incomingReliableCommands);
    for (; current != enetListEnd(&channel->incomingReliableCommands); current = current->next) {
        auto* incomingCommand = enetListRecord<ENET_INCOMING_COMMAND>(current);
        // The cast matters at the wrap: after 0xFFFF the next number is 0, while the plain int sum
        // would be 0x10000 and match nothing.
        if (incomingCommand->fragmentsRemaining > 0 ||
            incomingCommand->reliableSequenceNumber !=
                static_cast<uint16_t>(channel->incomingReliableSequenceNumber + 1)) {
            break;
        }
        channel->incomingReliableSequenceNumber = incomingCommand->reliableSequenceNumber;
        if (incomingCommand->fragmentCount > 0) {
            channel->incomingReliableSequenceNumber = static_cast<uint16_t>(
                channel->incomingReliableSequenceNumber + incomingCommand->fragmentCount - 1);
        }
    }
    if (current == enetListBegin(&channel->incomingReliableCommands)) {
        return;
    }
    // Unreliable numbers restart after a reliable command; the old value would make new ones look
    // like duplicates.
    channel->incomingUnreliableSequenceNumber = 0;
    dispatchRun(peer, enetListBegin(&channel->incomingReliableCommands), current);
    // Unreliable commands waiting for these reliable ones may now be due, and those tied to an
    // older number are stale.
    if (!enetListEmpty(&channel->incomingUnreliableCommands)) {
        enetPeerDispatchIncomingUnreliable(peer, channel, queued);
    }
}

// Delivers what is due under the channel's reliable number and drops what was overtaken. start
// opens the run not yet moved; nodes still listed before keep are removed at the end, except
// queued. Under reliable number 5, with (5, 1) complete, (5, 2) incomplete and (5, 3) complete,
// the first and third are dispatched, the unreliable number becomes 3 and (5, 2) is removed.
void enetPeerDispatchIncomingUnreliable(ENET_PEER* peer, ENET_CHANNEL* channel,
                                        ENET_INCOMING_COMMAND* queued) {
    ENET_LIST* list = &channel->incomingUnreliableCommands;
    ENET_LIST_NODE* start = enetListBegin(list);
    ENET_LIST_NODE* keep = start;
    ENET_LIST_NODE* current = start;
    for (; current != enetListEnd(list); current = current->next) {
        auto* incomingCommand = enetListRecord<ENET_INCOMING_COMMAND>(current);
        // Unsequenced commands have no order to keep, so they join the current run.
        if (commandNumber(incomingCommand->command) == CMD_SEND_UNSEQUENCED) {
            continue;
        }
        if (incomingCommand->reliableSequenceNumber == channel->incomingReliableSequenceNumber) {
            if (incomingCommand->fragmentsRemaining == 0) {
                channel->incomingUnreliableSequenceNumber = incomingCommand->unreliableSequenceNumber;
                continue;
            }
            // An incomplete command ends the run. keep stops at it, so it can go on collecting
            // fragments unless a later command overtakes it.
            if (start != current) {
                dispatchRun(peer, start, current);
                keep = current;
            } else if (keep != current) {
                // With B, C and D incomplete in a row, keep trails one node behind and ends on C,
                // so B is removed below unless it is queued.
                keep = current->previous;
            }
        } else {
            // A number ahead of the channel's waits for its reliable command, and what follows it
            // in the list stays too. Any other number is stale, so keep moves past it.
            if (isWithinReceiveWindow(incomingCommand->reliableSequenceNumber,
                                      channel->incomingReliableSequenceNumber)) {
                break;
            }
            keep = current->next;
            dispatchRun(peer, start, current);
        }
        start = current->next;
    }
    if (start != current) {
        dispatchRun(peer, start, current);
        keep = current;
    }
    // queued is spared even when overtaken, because enetPeerQueueIncomingCommand still returns a
    // pointer to it.
    removeIncomingCommands(peer, enetListBegin(list), keep, queued);
}

// Walks back to the command to insert after. Numbers below channelReliable have wrapped and sort
// behind the others. With channelReliable 65530 and 65534, 65535 and 2 waiting, 1 passes 2 and
// stops at 65535, while 65533 passes all three and gets the sentinel, which means the front. A
// number already waiting is returned as same.
ENET_INCOMING_PLACE enetPeerFindIncomingReliable(ENET_CHANNEL* channel, uint16_t reliableSequenceNumber) {
    const uint16_t channelReliable = channel->incomingReliableSequenceNumber;
    ENET_LIST* list = &channel->incomingReliableCommands;
    ENET_LIST_NODE* position = enetListBack(list);
    for (; position != enetListEnd(list); position = position->previous) {
        auto* incomingCommand = enetListRecord<ENET_INCOMING_COMMAND>(position);
        if (reliableSequenceNumber >= channelReliable) {
            if (incomingCommand->reliableSequenceNumber < channelReliable) {
                continue;
            }
        } else if (incomingCommand->reliableSequenceNumber >= channelReliable) {
            break;
        }
        if (incomingCommand->reliableSequenceNumber <= reliableSequenceNumber) {
            if (incomingCommand->reliableSequenceNumber < reliableSequenceNumber) {
                break;
            }
            return {position, incomingCommand};
        }
    }
    return {position, nullptr};
}

// Sorts by reliable number, with the same wrap rule, then by unreliable number. With reliable
// number 5 and (5, 3) and (6, 1) waiting, (5, 4) passes (6, 1) and stops at (5, 3), to be linked
// between them.
ENET_INCOMING_PLACE enetPeerFindIncomingUnreliable(ENET_CHANNEL* channel, uint16_t reliableSequenceNumber,
                                                   uint16_t unreliableSequenceNumber) {
    const uint16_t channelReliable = channel->incomingReliableSequenceNumber;
    ENET_LIST* list = &channel->incomingUnreliableCommands;
    ENET_LIST_NODE* position = enetListBack(list);
    for (; position != enetListEnd(list); position = position->previous) {
        auto* incomingCommand = enetListRecord<ENET_INCOMING_COMMAND>(position);
        // Unsequenced commands carry reliable number 0: stopping at one would let a duplicate of a waiting
        // unreliable command in behind it, to be delivered twice.
        if (commandNumber(incomingCommand->command) == CMD_SEND_UNSEQUENCED) {
            continue;
        }
        if (reliableSequenceNumber >= channelReliable) {
            if (incomingCommand->reliableSequenceNumber < channelReliable) {
                continue;
            }
        } else if (incomingCommand->reliableSequenceNumber >= channelReliable) {
            break;
        }
        if (incomingCommand->reliableSequenceNumber < reliableSequenceNumber) {
            break;
        }
        if (incomingCommand->reliableSequenceNumber > reliableSequenceNumber) {
            continue;
        }
        if (incomingCommand->unreliableSequenceNumber <= unreliableSequenceNumber) {
            if (incomingCommand->unreliableSequenceNumber < unreliableSequenceNumber) {
                break;
            }
            return {position, incomingCommand};
        }
    }
    return {position, nullptr};
}

// Stores one data command in its channel's order and dispatches what is now due. The channel ID
// must be below channelCount. Null means refused or, for a fragment, also ignored. The returned
// command may already be on dispatchedCommands, so use it before the next enetPeerReceive, which
// can free it.
ENET_INCOMING_COMMAND* enetPeerQueueIncomingCommand(ENET_PEER* peer, const uint8_t* command, const void* data,
                                                    size_t length, uint32_t flags, uint32_t fragmentCount) {
    ENET_INCOMING_COMMAND* const ignored = fragmentCount > 0 ? nullptr : &enetIgnoredIncomingCommand;
    if (peer->state == PEER_DISCONNECT_LATER) {
        return ignored;
    }
    ENET_CHANNEL* channel = &peer->channels[command[enet_field::CHANNEL_ID]];
    uint8_t number = commandNumber(command);
    uint16_t reliableSequenceNumber = 0;
    uint16_t unreliableSequenceNumber = 0;
    if (number != CMD_SEND_UNSEQUENCED) {
        reliableSequenceNumber = readBe16(command + enet_field::RELIABLE_SEQUENCE_NUMBER);
        if (!isWithinReceiveWindow(reliableSequenceNumber, channel->incomingReliableSequenceNumber)) {
            return ignored;
        }
    }

    uint16_t channelReliable = channel->incomingReliableSequenceNumber;
    ENET_LIST_NODE* position;
    ENET_INCOMING_PLACE place;
    switch (number) {
    case CMD_SEND_FRAGMENT:
    case CMD_SEND_RELIABLE:
        // The window check lets the current number through, but that one is already delivered.
        if (reliableSequenceNumber == channelReliable) {
            return ignored;
        }
        place = enetPeerFindIncomingReliable(channel, reliableSequenceNumber);
        if (place.same != nullptr) {
            return ignored;
        }
        position = place.after;
        break;

    case CMD_SEND_UNRELIABLE:
    case CMD_SEND_UNRELIABLE_FRAGMENT:
        unreliableSequenceNumber = readBe16(command + enet_field::UNRELIABLE_SEQUENCE_NUMBER);
        // At or below the last delivered number means a duplicate or an overtaken command. Under a
        // later reliable number the counter doesn't apply yet.
        if (reliableSequenceNumber == channelReliable &&
            unreliableSequenceNumber <= channel->incomingUnreliableSequenceNumber) {
            return ignored;
        }
        place = enetPeerFindIncomingUnreliable(channel, reliableSequenceNumber, unreliableSequenceNumber);
        if (place.same != nullptr) {
            return ignored;
        }
        position = place.after;
        break;

    case CMD_SEND_UNSEQUENCED:
        position = enetListBack(&channel->incomingUnreliableCommands);
        break;

    default:
        return ignored;
    }

    // Compared before this packet is added, so the last one accepted may push the total past the
    // maximum.
    if (peer->totalWaitingData >= peer->host->maximumWaitingData ||
        fragmentCount > ENET_PROTOCOL_MAXIMUM_FRAGMENT_COUNT) {
        return nullptr;
    }

    ENET_PACKET* packet = enetPacketCreate(data, length, flags);
    if (data == nullptr && length > 0) {
        // A reassembly buffer: fragments whose offsets leave gaps must not hand out stale heap bytes.
        memset(packet->data, 0, length);
    }
    auto* incomingCommand = static_cast<ENET_INCOMING_COMMAND*>(enetMalloc(sizeof(ENET_INCOMING_COMMAND)));
    incomingCommand->reliableSequenceNumber = reliableSequenceNumber;
    incomingCommand->unreliableSequenceNumber = unreliableSequenceNumber;
    memcpy(incomingCommand->command, command, sizeof(incomingCommand->command));
    incomingCommand->fragmentCount = fragmentCount;
    incomingCommand->fragmentsRemaining = fragmentCount;
    incomingCommand->packet = packet;
    incomingCommand->fragments = nullptr;
    if (fragmentCount > 0) {
        // One bit for each fragment, rounded up to whole words: 32 fragments need 63 / 32 = 1
        // word, 33 need 64 / 32 = 2.
        incomingCommand->fragments =
            static_cast<uint32_t*>(enetCalloc((fragmentCount + 31) / 32, sizeof(uint32_t)));
    }
    ++packet->referenceCount;
    peer->totalWaitingData += enetPeerIncomingCommandSize(incomingCommand);
    // position may be the sentinel, whose next is the front, so an empty list needs no special
    // case.
    enetListInsert(position->next, &incomingCommand->link);

    switch (number) {
    case CMD_SEND_FRAGMENT:
    case CMD_SEND_RELIABLE:
        // A fragmented command stays in the channel while fragmentsRemaining is above 0, so
        // dispatch must run again after its last fragment.
        enetPeerDispatchIncomingReliable(peer, channel, incomingCommand);
        break;
    default:
        enetPeerDispatchIncomingUnreliable(peer, channel, incomingCommand);
        break;
    }
    return incomingCommand;
}

void enetPeerPing(ENET_PEER* peer) {
    if (peer->state != PEER_CONNECTED) {
        return;
    }
    uint8_t command[ENET_PROTOCOL_MAXIMUM_COMMAND_SIZE] = {};
    command[enet_field::COMMAND] = CMD_PING | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    command[enet_field::CHANNEL_ID] = ENET_PROTOCOL_PEER_CHANNEL;
    enetPeerQueueOutgoingCommand(peer, command, nullptr, 0, 0);
}

// A 0 restores the default for that value alone.
void enetPeerTimeout(ENET_PEER* peer, uint32_t timeoutLimit, uint32_t timeoutMinimum,
                     uint32_t timeoutMaximum) {
    peer->timeoutLimit = timeoutLimit != 0 ? timeoutLimit : ENET_PEER_TIMEOUT_LIMIT;
    peer->timeoutMinimum = timeoutMinimum != 0 ? timeoutMinimum : ENET_PEER_TIMEOUT_MINIMUM;
    peer->timeoutMaximum = timeoutMaximum != 0 ? timeoutMaximum : ENET_PEER_TIMEOUT_MAXIMUM;
}

// Commands sent but not yet acknowledged count as outgoing; queued acknowledgements do not.
bool enetPeerHasOutgoingCommands(ENET_PEER* peer) {
    return !enetListEmpty(&peer->outgoingCommands) || !enetListEmpty(&peer->outgoingSendReliableCommands) ||
           !enetListEmpty(&peer->sentReliableCommands);
}

// The old state shows whether the peer is counted already. PEER_CONNECTED and
// PEER_DISCONNECT_LATER both count as connected, so a move between them leaves the counters alone.
void enetPeerOnConnect(ENET_PEER* peer) {
    if (peer->state != PEER_CONNECTED && peer->state != PEER_DISCONNECT_LATER) {
        if (peer->incomingBandwidth != 0) {
            ++peer->host->bandwidthLimitedPeers;
        }
        ++peer->host->connectedPeers;
    }
}

void enetPeerOnDisconnect(ENET_PEER* peer) {
    if (peer->state == PEER_CONNECTED || peer->state == PEER_DISCONNECT_LATER) {
        if (peer->incomingBandwidth != 0) {
            --peer->host->bandwidthLimitedPeers;
        }
        --peer->host->connectedPeers;
    }
}

// Discards the queued data and the channels. Afterwards channelCount is 0 and only peer-channel
// commands can be queued; the state is unchanged.
void enetPeerResetQueues(ENET_PEER* peer) {
    if (peer->flags & PEER_FLAG_NEEDS_DISPATCH) {
        enetListRemove(&peer->dispatchLink);
        peer->flags &= ~PEER_FLAG_NEEDS_DISPATCH;
    }
    while (!enetListEmpty(&peer->acknowledgements)) {
        // The link is the first member, so the node's address is also that of the allocated block.
        enetFree(enetListRemove(enetListBegin(&peer->acknowledgements)));
    }
    resetOutgoingCommands(&peer->sentReliableCommands);
    resetOutgoingCommands(&peer->outgoingCommands);
    resetOutgoingCommands(&peer->outgoingSendReliableCommands);
    resetIncomingCommands(peer, &peer->dispatchedCommands);
    if (peer->channels != nullptr) {
        for (size_t i = 0; i < peer->channelCount; ++i) {
            resetIncomingCommands(peer, &peer->channels[i].incomingReliableCommands);
            resetIncomingCommands(peer, &peer->channels[i].incomingUnreliableCommands);
        }
        enetFree(peer->channels);
    }
    peer->channels = nullptr;
    peer->channelCount = 0;
}

// Ends the connection on this side only. To tell the other side, a disconnect must be queued and
// flushed before this call.
void enetPeerReset(ENET_PEER* peer) {
    // Must come first, while state and incomingBandwidth still hold the values that were counted.
    enetPeerOnDisconnect(peer);
    peer->outgoingPeerID = ENET_PROTOCOL_MAXIMUM_PEER_ID;
    peer->connectID = 0;
    peer->state = PEER_DISCONNECTED;
    peer->incomingBandwidth = 0;
    peer->outgoingBandwidth = 0;
    peer->incomingBandwidthThrottleEpoch = 0;
    peer->outgoingBandwidthThrottleEpoch = 0;
    peer->incomingDataTotal = 0;
    peer->outgoingDataTotal = 0;
    peer->lastSendTime = 0;
    peer->lastReceiveTime = 0;
    peer->nextTimeout = 0;
    peer->earliestTimeout = 0;
    peer->packetLossEpoch = 0;
    peer->packetsSent = 0;
    peer->packetsLost = 0;
    peer->packetLoss = 0;
    peer->packetLossVariance = 0;
    peer->packetThrottle = ENET_PEER_DEFAULT_PACKET_THROTTLE;
    peer->packetThrottleLimit = ENET_PEER_PACKET_THROTTLE_SCALE;
    peer->packetThrottleCounter = 0;
    peer->packetThrottleEpoch = 0;
    peer->packetThrottleAcceleration = ENET_PEER_PACKET_THROTTLE_ACCELERATION;
    peer->packetThrottleDeceleration = ENET_PEER_PACKET_THROTTLE_DECELERATION;
    peer->packetThrottleInterval = ENET_PEER_PACKET_THROTTLE_INTERVAL;
    peer->pingInterval = ENET_PEER_PING_INTERVAL;
    peer->timeoutLimit = ENET_PEER_TIMEOUT_LIMIT;
    peer->timeoutMinimum = ENET_PEER_TIMEOUT_MINIMUM;
    peer->timeoutMaximum = ENET_PEER_TIMEOUT_MAXIMUM;
    peer->lastRoundTripTime = ENET_PEER_DEFAULT_ROUND_TRIP_TIME;
    peer->lowestRoundTripTime = ENET_PEER_DEFAULT_ROUND_TRIP_TIME;
    peer->lastRoundTripTimeVariance = 0;
    peer->highestRoundTripTimeVariance = 0;
    peer->roundTripTime = ENET_PEER_DEFAULT_ROUND_TRIP_TIME;
    peer->roundTripTimeVariance = 0;
    peer->mtu = peer->host->mtu;
    peer->reliableDataInTransit = 0;
    peer->outgoingReliableSequenceNumber = 0;
    peer->windowSize = ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE;
    peer->incomingUnsequencedGroup = 0;
    peer->outgoingUnsequencedGroup = 0;
    peer->eventData = 0;
    peer->flags = 0;
    memset(peer->unsequencedWindow, 0, sizeof(peer->unsequencedWindow));
    enetPeerResetQueues(peer);
    // Set after the queues are freed, because freeing waiting packets subtracts their sizes from
    // it.
    peer->totalWaitingData = 0;
    enetPeerPublishRoundTrip(peer);
}

// A connected peer goes to PEER_DISCONNECTING with an acknowledged disconnect queued; another is
// sent an unsequenced one and reset at once. Unsent data is lost either way. A repeated call does
// nothing.
void enetPeerDisconnect(ENET_PEER* peer, uint32_t data) {
    if (peer->state == PEER_DISCONNECTING || peer->state == PEER_DISCONNECTED ||
        peer->state == PEER_ACKNOWLEDGING_DISCONNECT || peer->state == PEER_ZOMBIE) {
        return;
    }
    enetPeerResetQueues(peer);
    bool connected = peer->state == PEER_CONNECTED || peer->state == PEER_DISCONNECT_LATER;
    queueDisconnect(
        peer, connected ? ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE : ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED,
        data);
    if (connected) {
        enetPeerOnDisconnect(peer);
        peer->state = PEER_DISCONNECTING;
        enetPeerPublishRoundTrip(peer);
    } else {
        // Flush before the reset, which would free the disconnect unsent.
        enetHostFlush(peer->host);
        enetPeerReset(peer);
    }
}

// Doesn't wait for an acknowledgement. A peer in PEER_ZOMBIE or PEER_DISCONNECTING is reset
// without a further message.
void enetPeerDisconnectNow(ENET_PEER* peer, uint32_t data) {
    if (peer->state == PEER_DISCONNECTED) {
        return;
    }
    if (peer->state != PEER_ZOMBIE && peer->state != PEER_DISCONNECTING) {
        enetPeerResetQueues(peer);
        queueDisconnect(peer, ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED, data);
        enetHostFlush(peer->host);
    }
    enetPeerReset(peer);
}

// While commands are pending, the peer only changes state: enetPeerSend then refuses packets and
// incoming data is ignored. A second call in that time replaces data. With nothing pending, or no
// connection, it acts as enetPeerDisconnect.
void enetPeerDisconnectLater(ENET_PEER* peer, uint32_t data) {
    if ((peer->state == PEER_CONNECTED || peer->state == PEER_DISCONNECT_LATER) &&
        enetPeerHasOutgoingCommands(peer)) {
        peer->state = PEER_DISCONNECT_LATER;
        peer->eventData = data;
        enetPeerPublishRoundTrip(peer);
    } else {
        enetPeerDisconnect(peer, data);
    }
}
