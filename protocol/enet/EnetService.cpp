/*
 * Drives a host's network work: it turns queued peer changes and received packets into events,
 * packs outgoing commands into datagrams, retransmits what was not acknowledged, and shares
 * bandwidth between peers. The service loop sends, receives, sends again, dispatches and then
 * sleeps until something is due. A datagram is assembled one peer at a time in the host's shared
 * command and buffer arrays, so it must reach the socket before the next peer is started. A
 * reliable command moves from an outgoing list to the sent list, and goes back if its time-out
 * passes. The time tests run on host->serviceTime, which has to be refreshed before each pass.
 */
#include "EnetService.h"

#include "EnetIncoming.h"
#include "EnetMemory.h"
#include "EnetPeerState.h"
#include "EnetTime.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

constexpr uint32_t ALL_BITS = 0xFFFFFFFF;

// The retransmission time-out of a first send: the round-trip time plus up to four variances, capped at a
// fifth of the peer's maximum time-out.
uint32_t baseRoundTripTimeout(const ENET_PEER* peer) {
    // The margin cannot exceed the round-trip time itself, so the result is at most twice that
    // time. With a round trip of 100 and a variance of 10 the margin is 40 and the time-out 140;
    // with a variance of 50 the margin stops at 100 and the time-out is 200.
    uint32_t margin = std::min(peer->roundTripTime, 4 * std::max(peer->roundTripTimeVariance, 1u));
    return std::min(peer->roundTripTime + margin, peer->timeoutMaximum / 5);
}

// 1 << (sendAttempts - 1), saturated: the attempt count of a peer that keeps acknowledging other commands
// can pass 31, where the plain shift would be undefined.
uint32_t retransmissionBackoff(uint16_t sendAttempts) {
    // One attempt gives 1, four give 8, and 33 or more give ALL_BITS. Zero attempts count as one,
    // which keeps the subtraction from wrapping.
    unsigned shift = sendAttempts > 0 ? sendAttempts - 1u : 0u;
    return shift >= 32 ? ALL_BITS : (1u << shift);
}

// Takes peers off the dispatch queue until one yields an event, then returns 1; 0 means the queue
// ran empty. It fills one event per call, so further events wait in the queue for the next call.
// The event must not be null.
int dispatchIncomingCommands(ENET_HOST* host, ENET_EVENT* event) {
    while (!enetListEmpty(&host->dispatchQueue)) {
        ENET_PEER* peer = enetListRecord<ENET_PEER>(enetListRemove(enetListBegin(&host->dispatchQueue)));
        // The flag mirrors membership in the dispatch queue, so it is cleared as the peer is
        // unlinked and set again below if the peer goes back.
        peer->flags &= ~PEER_FLAG_NEEDS_DISPATCH;
        switch (peer->state) {
        case PEER_CONNECTION_PENDING:
        case PEER_CONNECTION_SUCCEEDED:
            changeState(host, peer, PEER_CONNECTED);
            event->type = EVENT_CONNECT;
            event->peer = peer;
            event->data = peer->eventData;
            return 1;

        case PEER_ZOMBIE:
            // A departed peer frees its share of the incoming bandwidth, so the next throttle run
            // works out the limits again.
            host->recalculateBandwidthLimits = 1;
            event->type = EVENT_DISCONNECT;
            event->peer = peer;
            // The event data has to be read before the reset on the next line.
            event->data = peer->eventData;
            enetPeerReset(peer);
            return 1;

        case PEER_CONNECTED:
            if (enetListEmpty(&peer->dispatchedCommands)) {
                continue;
            }
            event->packet = enetPeerReceive(peer, &event->channelID);
            if (event->packet == nullptr) {
                continue;
            }
            event->type = EVENT_RECEIVE;
            event->peer = peer;
            // One packet is delivered per turn. A peer with more waiting goes to the back of the
            // queue, so a busy peer cannot hold up the others.
            if (!enetListEmpty(&peer->dispatchedCommands)) {
                peer->flags |= PEER_FLAG_NEEDS_DISPATCH;
                enetListPushBack(&host->dispatchQueue, &peer->dispatchLink);
            }
            return 1;

        default:
            break;
        }
    }
    return 0;
}

// Writes one command for each queued acknowledgement until the datagram is full, freeing entries
// as it goes. Entries that do not fit stay queued, and the continue flag gets the peer another
// pass in sendOutgoingCommands.
void sendAcknowledgements(ENET_HOST* host, ENET_PEER* peer) {
    ENET_LIST_NODE* current = enetListBegin(&peer->acknowledgements);
    while (current != enetListEnd(&peer->acknowledgements)) {
        if (host->commandCount >= ENET_PROTOCOL_MAXIMUM_PACKET_COMMANDS ||
            host->bufferCount >= ENET_BUFFER_MAXIMUM ||
            peer->mtu - host->packetSize < enetProtocolCommandSize(CMD_ACKNOWLEDGE)) {
            peer->flags |= PEER_FLAG_CONTINUE_SENDING;
            break;
        }
        auto* acknowledgement = enetListRecord<ENET_ACKNOWLEDGEMENT>(current);
        // Step on before the entry is unlinked and freed at the end of the loop body.
        current = current->next;

        uint8_t* command = host->commands[host->commandCount];
        ENET_BUFFER* buffer = &host->buffers[host->bufferCount];
        size_t size = enetProtocolCommandSize(CMD_ACKNOWLEDGE);
        // The buffer points into the host's command array rather than holding a copy, so that slot
        // must stay untouched until the datagram is sent.
        buffer->iov_base = command;
        buffer->iov_len = size;
        host->packetSize += size;

        const uint8_t* acknowledged = acknowledgement->command;
        command[enet_field::COMMAND] = CMD_ACKNOWLEDGE;
        command[enet_field::CHANNEL_ID] = acknowledged[enet_field::CHANNEL_ID];
        // The same two bytes are copied into both sequence fields; they are already in network
        // order and need no conversion.
        memcpy(command + enet_field::RELIABLE_SEQUENCE_NUMBER,
               acknowledged + enet_field::RELIABLE_SEQUENCE_NUMBER, 2);
        memcpy(command + enet_field::RECEIVED_RELIABLE_SEQUENCE_NUMBER,
               acknowledged + enet_field::RELIABLE_SEQUENCE_NUMBER, 2);
        // Only the low 16 bits of the sent time are carried, matching the 16-bit time that
        // sendOutgoingCommands puts in the datagram header.
        writeBe16(command + enet_field::RECEIVED_SENT_TIME, static_cast<uint16_t>(acknowledgement->sentTime));

        // Acknowledging a disconnect is the last step for this peer: as a zombie it is later
        // reported by dispatchIncomingCommands as EVENT_DISCONNECT and reset.
        if (commandNumber(acknowledged) == CMD_DISCONNECT) {
            dispatchState(host, peer, PEER_ZOMBIE);
        }
        enetListRemove(&acknowledgement->link);
        enetFree(acknowledgement);
        ++host->commandCount;
        ++host->bufferCount;
    }
}

// Packs the peer's outgoing commands into the datagram under construction, in the order they were
// queued. Unreliable commands that carry packets go to sentUnreliable, to be freed once the datagram is
// out. True when nothing reliable was taken (a ping may be added).
bool checkOutgoingCommands(ENET_HOST* host, ENET_PEER* peer, ENET_LIST* sentUnreliable) {
    // Two cursors merge the two outgoing lists by queueTime. On equal times the command from
    // outgoingCommands goes first, because only a strictly earlier time picks the other list.
    bool canPing = true;
    bool windowWrap = false;
    ENET_LIST_NODE* currentCommand = enetListBegin(&peer->outgoingCommands);
    ENET_LIST_NODE* currentSendReliable = enetListBegin(&peer->outgoingSendReliableCommands);

    for (;;) {
        ENET_OUTGOING_COMMAND* outgoingCommand;
        bool fromSendReliable;
        if (currentCommand != enetListEnd(&peer->outgoingCommands)) {
            outgoingCommand = enetListRecord<ENET_OUTGOING_COMMAND>(currentCommand);
            fromSendReliable =
                currentSendReliable != enetListEnd(&peer->outgoingSendReliableCommands) &&
                enetTimeLess(enetListRecord<ENET_OUTGOING_COMMAND>(currentSendReliable)->queueTime,
                             outgoingCommand->queueTime);
            if (!fromSendReliable) {
                // The cursor moves on before the command is handled, since the command may be
                // unlinked or freed below.
                currentCommand = currentCommand->next;
            }
        } else if (currentSendReliable != enetListEnd(&peer->outgoingSendReliableCommands)) {
            fromSendReliable = true;
        } else {
            break;
        }
        if (fromSendReliable) {
            outgoingCommand = enetListRecord<ENET_OUTGOING_COMMAND>(currentSendReliable);
            currentSendReliable = currentSendReliable->next;
        }

        uint8_t* image = outgoingCommand->command;
        uint8_t channelID = image[enet_field::CHANNEL_ID];
        ENET_CHANNEL* channel = channelID < peer->channelCount ? &peer->channels[channelID] : nullptr;
        uint16_t reliableWindow = outgoingCommand->reliableSequenceNumber / ENET_PEER_RELIABLE_WINDOW_SIZE;
        bool reliable = (image[0] & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) != 0;

        if (reliable) {
            if (channel != nullptr) {
                // Once one command has been held back by the window check, later reliable commands
                // on channels are skipped too, whatever their channel. Unreliable commands can
                // still go out.
                if (windowWrap) {
                    continue;
                }
                // Tested only on the first send of a command that opens a new window. It must wait
                // if the previous window has taken its full count, or if a window in the range
                // starting at this one is still in use. The second half of the mask covers the
                // part of that range that wraps past the last window back to window 0. Without
                // this wait, reused sequence numbers could be confused with ones still in flight.
                if (outgoingCommand->sendAttempts < 1 &&
                    outgoingCommand->reliableSequenceNumber % ENET_PEER_RELIABLE_WINDOW_SIZE == 0 &&
                    (channel->reliableWindows[(reliableWindow + ENET_PEER_RELIABLE_WINDOWS - 1) %
                                              ENET_PEER_RELIABLE_WINDOWS] >= ENET_PEER_RELIABLE_WINDOW_SIZE ||
                     (channel->usedReliableWindows &
                      ((((1u << (ENET_PEER_FREE_RELIABLE_WINDOWS + 2)) - 1) << reliableWindow) |
                       (((1u << (ENET_PEER_FREE_RELIABLE_WINDOWS + 2)) - 1) >>
                        (ENET_PEER_RELIABLE_WINDOWS - reliableWindow)))))) {
                    windowWrap = true;
                    // Ends the walk over outgoingSendReliableCommands; the loop carries on with
                    // outgoingCommands alone.
                    currentSendReliable = enetListEnd(&peer->outgoingSendReliableCommands);
                    continue;
                }
            }
            if (outgoingCommand->packet != nullptr) {
                // The throttle scales how much reliable data may be unacknowledged: at half the
                // scale, a window of 32768 bytes allows 16384. The limit never falls below one
                // mtu, so a low throttle slows a peer but does not stop its reliable data.
                uint32_t windowSize =
                    (peer->packetThrottle * peer->windowSize) / ENET_PEER_PACKET_THROTTLE_SCALE;
                if (peer->reliableDataInTransit + outgoingCommand->fragmentLength >
                    std::max(windowSize, peer->mtu)) {
                    currentSendReliable = enetListEnd(&peer->outgoingSendReliableCommands);
                    continue;
                }
            }
            // Cleared before the room check below, so a reliable command that has to wait for the
            // next datagram also holds off the ping.
            canPing = false;
        }

        size_t commandSize = enetProtocolCommandSize(image[0]);
        // Room is needed for two buffers, one for the command and one for its payload. On break
        // the command is still linked in its list, so the next pass starts with it.
        if (host->commandCount >= ENET_PROTOCOL_MAXIMUM_PACKET_COMMANDS ||
            host->bufferCount + 1 >= ENET_BUFFER_MAXIMUM || peer->mtu - host->packetSize < commandSize ||
            (outgoingCommand->packet != nullptr &&
             static_cast<uint16_t>(peer->mtu - host->packetSize) <
                 static_cast<uint16_t>(commandSize + outgoingCommand->fragmentLength))) {
            peer->flags |= PEER_FLAG_CONTINUE_SENDING;
            break;
        }

        if (reliable) {
            // A command is counted in its window on the first send only; counting retransmissions
            // would make the window look fuller than it is.
            if (channel != nullptr && outgoingCommand->sendAttempts < 1) {
                channel->usedReliableWindows |= static_cast<uint16_t>(1u << reliableWindow);
                ++channel->reliableWindows[reliableWindow];
            }
            // The count stops at 0xFFFF. Wrapping to 0 would make the command look unsent and
            // count it in its window a second time.
            if (outgoingCommand->sendAttempts < 0xFFFF) {
                ++outgoingCommand->sendAttempts;
            }
            // Zero means no time-out has been set yet. A retransmitted command keeps the longer
            // one that checkTimeouts gave it.
            if (outgoingCommand->roundTripTimeout == 0) {
                outgoingCommand->roundTripTimeout = baseRoundTripTimeout(peer);
            }
            // nextTimeout follows the head of the sent list, so it is set here only when this
            // command becomes the head.
            if (enetListEmpty(&peer->sentReliableCommands)) {
                peer->nextTimeout = host->serviceTime + outgoingCommand->roundTripTimeout;
            }
            enetListPushBack(&peer->sentReliableCommands, enetListRemove(&outgoingCommand->link));
            outgoingCommand->sentTime = host->serviceTime;
            // Reliable commands need the send time in the header, because the receiver returns it
            // in its acknowledgement.
            host->headerFlags |= ENET_PROTOCOL_HEADER_FLAG_SENT_TIME;
            peer->reliableDataInTransit += outgoingCommand->fragmentLength;
        } else {
            // The throttle decides once per packet, at its first fragment. The counter stays below
            // the scale, so a throttle at full scale drops nothing. With a step of 7, a scale of
            // 32 and a throttle of 16, the counter runs 7, 14, 21, 28, 3: the third and fourth
            // packets are dropped and the fifth goes out.
            if (outgoingCommand->packet != nullptr && outgoingCommand->fragmentOffset == 0) {
                peer->packetThrottleCounter += ENET_PEER_PACKET_THROTTLE_COUNTER;
                peer->packetThrottleCounter %= ENET_PEER_PACKET_THROTTLE_SCALE;
                if (peer->packetThrottleCounter > peer->packetThrottle) {
                    // Copied out because the command is freed in the first round of the loop,
                    // while the numbers are still needed to recognise its other fragments.
                    uint16_t reliableSequenceNumber = outgoingCommand->reliableSequenceNumber;
                    uint16_t unreliableSequenceNumber = outgoingCommand->unreliableSequenceNumber;
                    // Drop the packet whole: this command and its other fragments right behind it.
                    for (;;) {
                        enetListRemove(&outgoingCommand->link);
                        enetPeerFreeOutgoingCommand(outgoingCommand, false);
                        if (currentCommand == enetListEnd(&peer->outgoingCommands)) {
                            break;
                        }
                        outgoingCommand = enetListRecord<ENET_OUTGOING_COMMAND>(currentCommand);
                        if (outgoingCommand->reliableSequenceNumber != reliableSequenceNumber ||
                            outgoingCommand->unreliableSequenceNumber != unreliableSequenceNumber) {
                            break;
                        }
                        currentCommand = currentCommand->next;
                    }
                    continue;
                }
            }
            enetListRemove(&outgoingCommand->link);
            // A command with a packet must outlive the send, since the datagram points at the
            // packet's data. One without a packet is freed below, once its bytes have been copied.
            if (outgoingCommand->packet != nullptr) {
                enetListPushBack(sentUnreliable, &outgoingCommand->link);
            }
        }

        uint8_t* command = host->commands[host->commandCount];
        ENET_BUFFER* buffer = &host->buffers[host->bufferCount];
        memcpy(command, image, commandSize);
        buffer->iov_base = command;
        buffer->iov_len = commandSize;
        host->packetSize += commandSize;
        ++host->commandCount;
        ++host->bufferCount;
        if (outgoingCommand->packet != nullptr) {
            ++buffer;
            // The payload is sent straight from the packet's memory without a copy, so the packet
            // has to stay alive until the socket call returns.
            buffer->iov_base = outgoingCommand->packet->data + outgoingCommand->fragmentOffset;
            buffer->iov_len = outgoingCommand->fragmentLength;
            host->packetSize += outgoingCommand->fragmentLength;
            ++host->bufferCount;
        } else if (!reliable) {
            enetFree(outgoingCommand);
        }
        ++peer->packetsSent;
    }

    // A delayed disconnect starts once nothing is left to send. If unreliable commands are still
    // parked in sentUnreliable, sendOutgoingCommands makes the same check after freeing them.
    if (peer->state == PEER_DISCONNECT_LATER && !enetPeerHasOutgoingCommands(peer) &&
        enetListEmpty(sentUnreliable)) {
        enetPeerDisconnect(peer, peer->eventData);
    }
    return canPing;
}

// Retransmits the peer's sent reliable commands whose time-out passed, or declares the peer timed out
// (1, with notifyDisconnect done).
int checkTimeouts(ENET_HOST* host, ENET_PEER* peer, ENET_EVENT* event) {
    ENET_LIST_NODE* current = enetListBegin(&peer->sentReliableCommands);
    // Both insert positions are fixed before the loop. Expired commands go in ahead of what was
    // already waiting there, and keep their order among themselves.
    ENET_LIST_NODE* insertPosition = enetListBegin(&peer->outgoingCommands);
    ENET_LIST_NODE* insertSendReliablePosition = enetListBegin(&peer->outgoingSendReliableCommands);

    while (current != enetListEnd(&peer->sentReliableCommands)) {
        auto* outgoingCommand = enetListRecord<ENET_OUTGOING_COMMAND>(current);
        current = current->next;
        if (enetTimeDifference(host->serviceTime, outgoingCommand->sentTime) <
            outgoingCommand->roundTripTimeout) {
            continue;
        }
        // Remembers the oldest send time among the commands that timed out; 0 stands for none so
        // far. The limits below are measured from it.
        if (peer->earliestTimeout == 0 || enetTimeLess(outgoingCommand->sentTime, peer->earliestTimeout)) {
            peer->earliestTimeout = outgoingCommand->sentTime;
        }
        // The peer is given up when that oldest send is timeoutMaximum ago, or when timeoutMinimum
        // has passed and the backoff has reached timeoutLimit. With a limit of 32 the second case
        // needs six attempts, as 1 << 5 is 32.
        if (peer->earliestTimeout != 0 &&
            (enetTimeDifference(host->serviceTime, peer->earliestTimeout) >= peer->timeoutMaximum ||
             (retransmissionBackoff(outgoingCommand->sendAttempts) >= peer->timeoutLimit &&
              enetTimeDifference(host->serviceTime, peer->earliestTimeout) >= peer->timeoutMinimum))) {
            notifyDisconnect(host, peer, event);
            return 1;
        }
        ++peer->packetsLost;

        // The time-out grows in step with the attempts rather than doubling: from a base of 140, a
        // command sent three times next waits 420. timeoutLimit caps the factor.
        uint32_t attempts =
            std::min<uint32_t>(std::max<uint32_t>(outgoingCommand->sendAttempts, 1), peer->timeoutLimit);
        outgoingCommand->roundTripTimeout = baseRoundTripTimeout(peer) * attempts;

        enetListRemove(&outgoingCommand->link);
        if (outgoingCommand->packet != nullptr) {
            // The data no longer counts as in transit; checkOutgoingCommands adds it again when
            // the command is resent.
            peer->reliableDataInTransit -= outgoingCommand->fragmentLength;
            enetListInsert(insertSendReliablePosition, &outgoingCommand->link);
        } else {
            enetListInsert(insertPosition, &outgoingCommand->link);
        }

        // True when the command just removed was the head of the list, so nextTimeout has to move
        // to the new head.
        if (current == enetListBegin(&peer->sentReliableCommands) &&
            !enetListEmpty(&peer->sentReliableCommands)) {
            auto* first = enetListRecord<ENET_OUTGOING_COMMAND>(current);
            peer->nextTimeout = first->sentTime + first->roundTripTimeout;
        }
    }
    return 0;
}

// Folds the lost and sent counts of one interval into a smoothed loss rate. The first call only
// starts the interval, and an interval with nothing sent is left running until there is something
// to divide by.
void updatePacketLoss(ENET_HOST* host, ENET_PEER* peer) {
    if (peer->packetLossEpoch == 0) {
        peer->packetLossEpoch = host->serviceTime;
        return;
    }
    if (enetTimeDifference(host->serviceTime, peer->packetLossEpoch) < ENET_PEER_PACKET_LOSS_INTERVAL ||
        peer->packetsSent == 0) {
        return;
    }
    // Multiplied in 64 bits so a large loss count cannot overflow. Five lost out of 100 sent gives
    // a twentieth of the scale.
    uint32_t packetLoss = static_cast<uint32_t>(static_cast<uint64_t>(peer->packetsLost) *
                                                ENET_PEER_PACKET_LOSS_SCALE / peer->packetsSent);
    uint32_t deviation =
        packetLoss > peer->packetLoss ? packetLoss - peer->packetLoss : peer->packetLoss - packetLoss;
    // The variance uses the deviation from the old average, so the average is updated after it.
    // With an average of 800, a variance of 0 and a sample of 1600, the variance becomes 200 and
    // the average 900.
    peer->packetLossVariance = (peer->packetLossVariance * 3 + deviation) / 4;
    peer->packetLoss = (peer->packetLoss * 7 + packetLoss) / 8;
    peer->packetLossEpoch = host->serviceTime;
    peer->packetsSent = 0;
    peer->packetsLost = 0;
}

// Builds and sends at most one datagram per peer in each pass. A further pass runs only if a peer
// ran out of room, and then serves only the peers flagged for it. Returns 1 when a time-out filled
// the event, -1 when a send failed, otherwise 0.
int sendOutgoingCommands(ENET_HOST* host, ENET_EVENT* event, bool checkForTimeouts) {
    ENET_LIST sentUnreliable;
    enetListClear(&sentUnreliable);
    for (size_t sendPass = 0, continueSending = 0; sendPass <= continueSending; ++sendPass) {
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENET_PEER* peer = &host->peers[i];
            if (peer->state == PEER_DISCONNECTED || peer->state == PEER_ZOMBIE ||
                (sendPass > 0 && !(peer->flags & PEER_FLAG_CONTINUE_SENDING))) {
                continue;
            }
            peer->flags &= ~PEER_FLAG_CONTINUE_SENDING;
            host->headerFlags = 0;
            host->commandCount = 0;
            // Buffer 0 is kept for the header, which is filled in last because its length depends
            // on the commands packed. The full header size is reserved up front, so adding the
            // sent time cannot push the datagram past the mtu.
            host->bufferCount = 1;
            host->packetSize = ENET_PROTOCOL_HEADER_SIZE;

            if (!enetListEmpty(&peer->acknowledgements)) {
                sendAcknowledgements(host, peer);
            }
            // nextTimeout spares a walk through the sent list while its head is not yet due.
            if (checkForTimeouts && !enetListEmpty(&peer->sentReliableCommands) &&
                enetTimeGreaterEqual(host->serviceTime, peer->nextTimeout) &&
                checkTimeouts(host, peer, event) == 1) {
                if (event != nullptr && event->type != EVENT_NONE) {
                    return 1;
                }
                // The peer has timed out but there is no event to report from here, so carry on
                // with the next peer.
                continue;
            }
            if ((enetListEmpty(&peer->outgoingCommands) &&
                 enetListEmpty(&peer->outgoingSendReliableCommands)) ||
                checkOutgoingCommands(host, peer, &sentUnreliable)) {
                // Reliable commands in flight already draw a reply, so a ping is queued only when
                // there are none and the peer has been silent for pingInterval. The second packing
                // call puts it into this same datagram.
                if (enetListEmpty(&peer->sentReliableCommands) &&
                    enetTimeDifference(host->serviceTime, peer->lastReceiveTime) >= peer->pingInterval &&
                    peer->mtu - host->packetSize >= enetProtocolCommandSize(CMD_PING)) {
                    enetPeerPing(peer);
                    checkOutgoingCommands(host, peer, &sentUnreliable);
                }
            }
            if (peer->flags & PEER_FLAG_CONTINUE_SENDING) {
                continueSending = sendPass + 1;
            }
            if (host->commandCount == 0) {
                continue;
            }

            updatePacketLoss(host, peer);

            // The first header field combines the peer ID with the flag bits and, for IDs below
            // the maximum, the connection tag.
            uint16_t headerFirst = host->headerFlags;
            if (host->headerFlags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) {
                writeBe16(host->headerData + 2, static_cast<uint16_t>(host->serviceTime & 0xFFFF));
                host->buffers[0].iov_len = ENET_PROTOCOL_HEADER_SIZE;
            } else {
                host->buffers[0].iov_len = ENET_PROTOCOL_HEADER_MINIMUM_SIZE;
            }
            if (peer->outgoingPeerID < ENET_PROTOCOL_MAXIMUM_PEER_ID) {
                headerFirst |=
                    static_cast<uint16_t>(peer->outgoingConnectionTag << ENET_PROTOCOL_HEADER_TAG_SHIFT);
            }
            writeBe16(host->headerData, static_cast<uint16_t>(peer->outgoingPeerID | headerFirst));
            host->buffers[0].iov_base = host->headerData;

            peer->lastSendTime = host->serviceTime;
            if ((peer->state == PEER_CONNECTING || peer->state == PEER_ACKNOWLEDGING_CONNECT) &&
                peer->packetsLost == 3) {
                enetSocketSetOption(host->socket, SOCKOPT_QOS, 0);
            }
            int sentLength = enetSocketSend(host->socket, &peer->address,
                                            host->pinLocalAddress ? &peer->localAddress : nullptr,
                                            host->buffers, host->bufferCount);

            // Noted before the loop empties the list. The commands are freed before the send
            // result is checked, so a failed send does not leak them.
            bool freedUnreliable = !enetListEmpty(&sentUnreliable);
            while (!enetListEmpty(&sentUnreliable)) {
                auto* outgoingCommand =
                    enetListRecord<ENET_OUTGOING_COMMAND>(enetListRemove(enetListBegin(&sentUnreliable)));
                enetPeerFreeOutgoingCommand(outgoingCommand, true);
            }
            // Covers the delayed disconnect that checkOutgoingCommands put off while
            // sentUnreliable still held commands.
            if (freedUnreliable && peer->state == PEER_DISCONNECT_LATER &&
                !enetPeerHasOutgoingCommands(peer)) {
                enetPeerDisconnect(peer, peer->eventData);
            }

            if (sentLength < 0) {
                return -1;
            }
            host->totalSentData += static_cast<uint32_t>(sentLength);
            ++host->totalSentPackets;
        }
    }
    return 0;
}

// Reads a limited number of datagrams per call, so a steady stream cannot keep the service loop
// from sending and dispatching. All of them share the host's one receive buffer, so each is
// handled completely before the next read. Returns 1 for an event, -1 for a failure, otherwise 0.
int receiveIncomingCommands(ENET_HOST* host, ENET_EVENT* event) {
    for (size_t packets = 0; packets < ENET_HOST_RECEIVE_DATAGRAMS_PER_PASS; ++packets) {
        ENET_BUFFER buffer;
        buffer.iov_base = host->receiveBuffer;
        buffer.iov_len = sizeof(host->receiveBuffer);
        int receivedLength =
            enetSocketReceive(host->socket, &host->receivedAddress, &host->receivedLocalAddress, &buffer, 1);
        // This result skips one datagram without ending the pass, though it still counts towards
        // the limit. Other negative results are errors, and 0 means nothing is waiting.
        if (receivedLength == -2) {
            continue;
        }
        if (receivedLength < 0) {
            return -1;
        }
        if (receivedLength == 0) {
            return 0;
        }
        host->receivedData = host->receiveBuffer;
        host->receivedDataLength = static_cast<size_t>(receivedLength);
        host->totalReceivedData += static_cast<uint32_t>(receivedLength);
        ++host->totalReceivedPackets;

        if (host->receiveFilter != nullptr) {
            // The filter runs after the received fields are set, as it gets its data through the
            // host. A result of 1 means it took the datagram, -1 ends the call with an error, and
            // other values pass the datagram on to handleIncomingCommands.
            switch (host->receiveFilter(host, event)) {
            case 1:
                if (event != nullptr && event->type != EVENT_NONE) {
                    return 1;
                }
                continue;
            case -1:
                return -1;
            default:
                break;
            }
        }
        if (handleIncomingCommands(host, event) == 1) {
            return 1;
        }
    }
    return 0;
}

// How long the service loop may sleep: until the deadline, the next retransmission time-out of any peer,
// or the moment a peer is due a ping.
uint32_t computeWaitTime(ENET_HOST* host, uint32_t deadline) {
    uint32_t now = host->serviceTime;
    // The caller must have checked that the deadline still lies ahead.
    uint32_t wait = enetTimeDifference(deadline, now);
    for (size_t i = 0; i < host->peerCount; ++i) {
        ENET_PEER* peer = &host->peers[i];
        // A time-out that is not in the future is ignored here. One at 1050 with the clock at 1000
        // limits the sleep to 51.
        if (enetTimeLess(now, peer->nextTimeout)) {
            wait = std::min(wait, peer->nextTimeout - now + 1);
        }
        if (peer->lastReceiveTime != 0 && peer->lastSendTime != 0) {
            // Idle time runs from the later of the last send and the last receive. With an
            // interval of 500, a receive 200 ago and a send 50 ago, idle is 50 and the sleep is at
            // most 450.
            uint32_t idle = std::min(enetTimeDifference(now, peer->lastReceiveTime),
                                     enetTimeDifference(now, peer->lastSendTime));
            if (idle < peer->pingInterval) {
                wait = std::min(wait, peer->pingInterval - idle);
            } else if (peer->state == PEER_CONNECTED && enetListEmpty(&peer->sentReliableCommands)) {
                // A ping is due now. With reliable commands in flight no ping goes out; their time-out
                // above bounds the sleep instead of a spin until it.
                return 0;
            }
        } else {
            wait = std::min(wait, peer->pingInterval);
        }
    }
    return wait;
}

} // namespace

// Runs the host for up to timeout milliseconds and returns 1 with an event filled in, 0 if none
// came, or -1 on a socket error. With a null event the network work is still done, but peers stay
// in the dispatch queue. A timeout of 0 does one full pass without sleeping.
int enetHostService(ENET_HOST* host, ENET_EVENT* event, uint32_t timeout) {
    if (event != nullptr) {
        event->type = EVENT_NONE;
        event->peer = nullptr;
        event->packet = nullptr;
        // Events left from an earlier call are handed out before any network work, so a caller can
        // drain them quickly by calling repeatedly.
        if (dispatchIncomingCommands(host, event) == 1) {
            return 1;
        }
    }
    uint32_t deadline = enetTimeGet() + timeout;
    for (;;) {
        host->serviceTime = enetTimeGet();
        if (enetTimeDifference(host->serviceTime, host->bandwidthThrottleEpoch) >=
            ENET_HOST_BANDWIDTH_THROTTLE_INTERVAL) {
            enetHostBandwidthThrottle(host);
        }
        int result = sendOutgoingCommands(host, event, true);
        if (result != 0) {
            return result;
        }
        result = receiveIncomingCommands(host, event);
        if (result != 0) {
            return result;
        }
        // The second send carries the acknowledgements and replies that the receive step has just
        // queued, rather than leaving them until after the sleep.
        result = sendOutgoingCommands(host, event, true);
        if (result != 0) {
            return result;
        }
        if (event != nullptr && dispatchIncomingCommands(host, event) == 1) {
            return 1;
        }
        if (enetTimeGreaterEqual(host->serviceTime, deadline)) {
            return 0;
        }

        // The pass itself took time, so the clock is read again before the sleep is worked out; a
        // stale time would make it too long.
        host->serviceTime = enetTimeGet();
        if (enetTimeGreaterEqual(host->serviceTime, deadline)) {
            return 0;
        }
        uint32_t wait = computeWaitTime(host, deadline);
        if (wait == 0) {
            continue;
        }
        uint32_t condition = WAIT_RECEIVE;
        if (enetHostWait(host, &condition, wait) < 0) {
            return -1;
        }
        // An interrupted wait ends the call like a time-out, so the caller cannot tell the two
        // apart by the result.
        if (condition & WAIT_INTERRUPT) {
            return 0;
        }
    }
}

// Sends what is queued without receiving, dispatching or checking for time-outs, so it produces no
// event and declares no peer lost. The result of the send is not reported.
void enetHostFlush(ENET_HOST* host) {
    host->serviceTime = enetTimeGet();
    sendOutgoingCommands(host, nullptr, false);
}

// Once per interval, sets each active peer's packet throttle so that the traffic fits the host's
// outgoing bandwidth and the peer's incoming one. When recalculateBandwidthLimits is set, it also
// divides the host's incoming bandwidth and queues the new limits to the peers.
void enetHostBandwidthThrottle(ENET_HOST* host) {
    uint32_t timeCurrent = enetTimeGet();
    uint32_t elapsedTime = timeCurrent - host->bandwidthThrottleEpoch;
    if (elapsedTime < ENET_HOST_BANDWIDTH_THROTTLE_INTERVAL) {
        return;
    }
    // Set before the early return, so a host without peers starts a new interval as well.
    host->bandwidthThrottleEpoch = timeCurrent;
    size_t peersRemaining = host->connectedPeers;
    if (peersRemaining == 0) {
        return;
    }
    auto takesPart = [](const ENET_PEER* peer) {
        return peer->state == PEER_CONNECTED || peer->state == PEER_DISCONNECT_LATER;
    };

    // With no outgoing limit both totals are equal, which makes throttleFor return the full scale.
    uint64_t dataTotal = ALL_BITS;
    uint64_t bandwidth = ALL_BITS;
    if (host->outgoingBandwidth != 0) {
        dataTotal = 0;
        // The bytes allowed during the elapsed time: 100000 per second over 2000 ms gives 200000.
        bandwidth = static_cast<uint64_t>(host->outgoingBandwidth) * elapsedTime / 1000;
        for (size_t i = 0; i < host->peerCount; ++i) {
            if (takesPart(&host->peers[i])) {
                dataTotal += host->peers[i].outgoingDataTotal;
            }
        }
    }

    // Captures by reference, so each call sees the totals as reduced by the rounds below. With
    // 300000 bytes sent and 200000 allowed, the throttle is two thirds of the scale.
    auto throttleFor = [&]() -> uint64_t {
        return dataTotal <= bandwidth ? ENET_PEER_PACKET_THROTTLE_SCALE
                                      : bandwidth * ENET_PEER_PACKET_THROTTLE_SCALE / dataTotal;
    };

    bool needsAdjustment = host->bandwidthLimitedPeers > 0;
    // Each round settles the peers that cannot take in their part of the traffic at the common
    // throttle. That changes what is left for the others, so rounds repeat until one settles
    // nobody.
    while (peersRemaining > 0 && needsAdjustment) {
        needsAdjustment = false;
        uint64_t throttle = throttleFor();
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENET_PEER* peer = &host->peers[i];
            // An epoch equal to timeCurrent marks a peer already settled in this run.
            if (!takesPart(peer) || peer->incomingBandwidth == 0 ||
                peer->outgoingBandwidthThrottleEpoch == timeCurrent) {
                continue;
            }
            uint64_t peerBandwidth = static_cast<uint64_t>(peer->incomingBandwidth) * elapsedTime / 1000;
            if (throttle * peer->outgoingDataTotal / ENET_PEER_PACKET_THROTTLE_SCALE <= peerBandwidth) {
                continue;
            }
            // outgoingDataTotal cannot be 0 here: the test above would then have compared 0 with
            // the peer's bandwidth and skipped it.
            uint64_t limit = peerBandwidth * ENET_PEER_PACKET_THROTTLE_SCALE / peer->outgoingDataTotal;
            // Kept at 1 or more, so a very slow peer is not throttled to nothing.
            peer->packetThrottleLimit =
                limit == 0 ? 1 : static_cast<uint32_t>(std::min<uint64_t>(limit, ALL_BITS));
            if (peer->packetThrottle > peer->packetThrottleLimit) {
                peer->packetThrottle = peer->packetThrottleLimit;
            }
            peer->outgoingBandwidthThrottleEpoch = timeCurrent;
            peer->incomingDataTotal = 0;
            peer->outgoingDataTotal = 0;
            needsAdjustment = true;
            --peersRemaining;
            // Both subtractions stop at 0, because these unsigned totals would otherwise wrap to
            // huge values.
            bandwidth -= std::min(bandwidth, peerBandwidth);
            dataTotal -= std::min(dataTotal, peerBandwidth);
        }
    }

    if (peersRemaining > 0) {
        // The peers not settled above share one throttle, worked out from what remains.
        uint32_t throttle = static_cast<uint32_t>(throttleFor());
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENET_PEER* peer = &host->peers[i];
            if (!takesPart(peer) || peer->outgoingBandwidthThrottleEpoch == timeCurrent) {
                continue;
            }
            peer->packetThrottleLimit = throttle;
            if (peer->packetThrottle > peer->packetThrottleLimit) {
                peer->packetThrottle = peer->packetThrottleLimit;
            }
            peer->incomingDataTotal = 0;
            peer->outgoingDataTotal = 0;
        }
    }

    if (!host->recalculateBandwidthLimits) {
        return;
    }
    host->recalculateBandwidthLimits = 0;
    peersRemaining = host->connectedPeers;
    uint32_t remaining = host->incomingBandwidth;
    uint32_t bandwidthLimit = 0;
    if (remaining != 0) {
        needsAdjustment = true;
        while (peersRemaining > 0 && needsAdjustment) {
            needsAdjustment = false;
            // The equal share is fixed for the whole round. With 90000 to divide among peers
            // sending 10000, 50000 and 60000, the share is 30000 and only the first peer is below
            // it. The remaining 80000 then gives the other two 40000 each, and the next check
            // settles nobody.
            bandwidthLimit = remaining / static_cast<uint32_t>(peersRemaining);
            for (size_t i = 0; i < host->peerCount; ++i) {
                ENET_PEER* peer = &host->peers[i];
                if (!takesPart(peer) || peer->incomingBandwidthThrottleEpoch == timeCurrent) {
                    continue;
                }
                if (peer->outgoingBandwidth > 0 && peer->outgoingBandwidth >= bandwidthLimit) {
                    continue;
                }
                // Marks the peer as keeping its own rate, which the last loop reads when it
                // chooses the value to send.
                peer->incomingBandwidthThrottleEpoch = timeCurrent;
                needsAdjustment = true;
                --peersRemaining;
                remaining -= std::min(remaining, peer->outgoingBandwidth);
            }
        }
    }
    // Every active peer is told the result by a reliable command. On the path from enetHostService
    // it is queued just before the send step, so it can leave in the same pass.
    for (size_t i = 0; i < host->peerCount; ++i) {
        ENET_PEER* peer = &host->peers[i];
        if (!takesPart(peer)) {
            continue;
        }
        uint8_t command[ENET_PROTOCOL_MAXIMUM_COMMAND_SIZE] = {};
        command[enet_field::COMMAND] = CMD_BANDWIDTH_LIMIT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
        command[enet_field::CHANNEL_ID] = ENET_PROTOCOL_PEER_CHANNEL;
        writeBe32(command + enet_field::LIMIT_OUTGOING_BANDWIDTH, host->outgoingBandwidth);
        // A settled peer is sent its own outgoing rate, and the others the common share. That
        // share stays 0 when the host has no incoming limit.
        writeBe32(command + enet_field::LIMIT_INCOMING_BANDWIDTH,
                  peer->incomingBandwidthThrottleEpoch == timeCurrent ? peer->outgoingBandwidth
                                                                      : bandwidthLimit);
        enetPeerQueueOutgoingCommand(peer, command, nullptr, 0, 0);
    }
}
