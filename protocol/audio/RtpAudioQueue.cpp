/*
 * Groups the host's audio packets into blocks of four data and two parity shards, rebuilds missing
 * data from parity and releases packets in sequence order. A packet enters through
 * rtpAudioQueueAddPacket, which finds or opens its block, stores it and either lets the caller
 * hand it on at once or attempts a repair and then examines the oldest block;
 * rtpAudioQueueNextPacket drains what that made ready. Both entry points advance the same read
 * position and retire a block after its fourth packet. A stream whose blocks turn out inconsistent
 * is switched to direct delivery, which lasts until the next rtpAudioQueueInit.
 */
#include "RtpAudioQueue.h"
#include "ByteOrder.h"
#include "SequenceNumbers.h"

#include "CoreLog.h"
#include "PlatformThreads.h"

#include <cstdlib>
#include <cstring>

namespace {

// The host's parity rows for audio: parity shard i = sum over j of kParityRows[i][j]·data_j.
constexpr uint8_t kParityRows[AUDIO_FEC_PARITY_SHARDS * AUDIO_FEC_DATA_SHARDS] = {
    0x77, 0x40, 0x38, 0x0E, // parity shard 0
    0xC7, 0xA7, 0x0D, 0x6C, // parity shard 1
};

// Upper bound of the cache that retireOldestBlock fills; a block retired while four are cached is
// freed instead.
constexpr int kMaxFreeBlocks = 4;
// In wait mode a block with a gap is given up this long after its first packet, plus the time the
// block's own 4 packets take.
constexpr uint64_t kGiveUpSlackUs = 10000;

uint16_t sequenceOf(const uint8_t* packet) {
    return readBe16(packet + 2);
}

// With 5 ms packets this is 10000 + 4 * 5 * 1000 = 30000 microseconds, with 10 ms packets 50000.
uint64_t giveUpWaitUs(const RTP_AUDIO_QUEUE* queue) {
    return kGiveUpSlackUs + uint64_t(AUDIO_FEC_DATA_SHARDS) * uint64_t(queue->packetDurationMs) * 1000;
}

// What a packet says about the block it belongs to.
struct BlockKey {
    // Sequence number of the block's first data packet, a multiple of 4; data packets derive it,
    // parity packets carry it in their own header.
    uint16_t base;
    uint32_t baseTimestamp;
    uint32_t ssrc;
    uint8_t payloadType;
    uint32_t payloadSize;
};

uint32_t packetSizeOf(uint32_t payloadSize) {
    return RTP_AUDIO_HEADER_SIZE + payloadSize;
}

// A block for payloads of payloadSize bytes, from the cache or newly allocated, with every shard missing;
// null when memory runs out.
AudioFecBlock* takeBlock(RTP_AUDIO_QUEUE* queue, uint32_t payloadSize) {
    AudioFecBlock** link = &queue->freeBlocks;
    // Only an exact size match can be reused, because the shard pointers inside a block were laid
    // out for its payloadSize.
    while (*link != nullptr && (*link)->payloadSize != payloadSize) {
        link = &(*link)->next;
    }
    AudioFecBlock* block = *link;
    if (block != nullptr) {
        *link = block->next;
        queue->freeBlockCount--;
    } else {
        block = static_cast<AudioFecBlock*>(malloc(rtpAudioBlockAllocationSize(payloadSize)));
        if (block == nullptr) {
            return nullptr;
        }
        // The shards follow the record in one allocation: four of header plus payload, then two of
        // payload alone. A reused block skips this step since its pointers still fit. The order
        // and sizes must agree with rtpAudioBlockAllocationSize.
        uint8_t* next = reinterpret_cast<uint8_t*>(block + 1);
        for (auto& data : block->dataPackets) {
            data = next;
            next += packetSizeOf(payloadSize);
        }
        for (auto& parity : block->parityShards) {
            parity = next;
            next += payloadSize;
        }
        block->payloadSize = payloadSize;
    }
    block->next = nullptr;
    // Marks every shard missing. The shard bytes themselves are not cleared, so they may be read
    // only where the mark is 0.
    memset(block->marks, 1, sizeof(block->marks));
    block->dataShardsReceived = 0;
    block->parityShardsReceived = 0;
    block->nextDataIndex = 0;
    block->repaired = false;
    block->givenUp = false;
    return block;
}

void freeBlockChain(AudioFecBlock* block) {
    while (block != nullptr) {
        AudioFecBlock* next = block->next;
        free(block);
        block = next;
    }
}

// Requires a non-empty block list. Moving nextBlockBase past the block makes findAudioBlock drop
// its stragglers; the cast lets the base wrap, so 65532 is followed by 0.
void retireOldestBlock(RTP_AUDIO_QUEUE* queue) {
    AudioFecBlock* block = queue->blocks;
    queue->blocks = block->next;
    queue->nextBlockBase = static_cast<uint16_t>(block->baseSequenceNumber + AUDIO_FEC_DATA_SHARDS);
    // From here on a data packet below nextBlockBase counts as out of sequence; before the first
    // retirement it may simply belong to the block that was skipped at the start.
    queue->synchronizing = false;
    if (queue->freeBlockCount < kMaxFreeBlocks) {
        block->next = queue->freeBlocks;
        queue->freeBlocks = block;
        queue->freeBlockCount++;
    } else {
        free(block);
    }
}

// The caller must keep length within AUDIO_PACKET_BUFFER_SIZE, which rtpAudioQueueAddPacket
// ensures by cutting longer datagrams before anything is stored.
AUDIO_PACKET_ENTRY* copyPacket(const uint8_t* packet, uint32_t length) {
    AUDIO_PACKET_ENTRY* entry = allocateAudioPacketEntry();
    if (entry != nullptr) {
        entry->length = length;
        memcpy(entry->packet, packet, length);
    }
    return entry;
}

AUDIO_PACKET_ENTRY* pendingEntry(QUEUE_ENTRY* link) {
    return link != nullptr ? static_cast<AUDIO_PACKET_ENTRY*>(link->data) : nullptr;
}

// Links the entry between two neighbours of the pending list (null: that end of the list).
void linkPending(RTP_AUDIO_QUEUE* queue, AUDIO_PACKET_ENTRY* before, AUDIO_PACKET_ENTRY* entry,
                 AUDIO_PACKET_ENTRY* after) {
    // pendingEntry finds its way from a link back to the entry through this pointer, so it must be
    // set before the list is walked.
    entry->link.data = entry;
    entry->link.previous = before != nullptr ? &before->link : nullptr;
    entry->link.next = after != nullptr ? &after->link : nullptr;
    if (before != nullptr) {
        before->link.next = &entry->link;
    } else {
        queue->pendingHead = entry;
    }
    if (after != nullptr) {
        after->link.previous = &entry->link;
    } else {
        queue->pendingTail = entry;
    }
}

AUDIO_PACKET_ENTRY* takePendingHead(RTP_AUDIO_QUEUE* queue) {
    AUDIO_PACKET_ENTRY* entry = queue->pendingHead;
    if (entry != nullptr) {
        // The new head must lose its previous link, and an emptied list its tail, or a later
        // insertion would start from an entry that has already left the list.
        queue->pendingHead = pendingEntry(entry->link.next);
        if (queue->pendingHead != nullptr) {
            queue->pendingHead->link.previous = nullptr;
        } else {
            queue->pendingTail = nullptr;
        }
    }
    return entry;
}

// Links the entry into the pending list after every entry whose sequence number, counted from origin, is
// not above its own: arrival order among equals, and a list that arrives in order costs no search.
void insertPendingInOrder(RTP_AUDIO_QUEUE* queue, AUDIO_PACKET_ENTRY* entry, uint16_t origin) {
    // Distances from origin keep the order right across the 16-bit wrap: with origin 65534,
    // sequence 65535 gets key 1 and sequence 2 gets key 4, although 2 is the smaller number.
    const uint16_t key = static_cast<uint16_t>(sequenceOf(entry->packet) - origin);
    AUDIO_PACKET_ENTRY* before = queue->pendingTail;
    while (before != nullptr && static_cast<uint16_t>(sequenceOf(before->packet) - origin) > key) {
        before = pendingEntry(before->link.previous);
    }
    AUDIO_PACKET_ENTRY* after = before != nullptr ? pendingEntry(before->link.next) : queue->pendingHead;
    linkPending(queue, before, entry, after);
}

// From now on data packets are handed on as they come. Packets that blocks still hold are not thrown
// away: they are handed on first, in sequence order, together with the data packet (if any) whose
// arrival showed that the FEC cannot be used.
RtpAudioQueueResult fallBackToDirectDelivery(RTP_AUDIO_QUEUE* queue, const uint8_t* trigger,
                                             uint32_t triggerLength) {
    // Checked at the top of rtpAudioQueueAddPacket, so no block is opened again after this point.
    queue->fecDisabled = true;
    const uint16_t origin = queue->nextSequenceNumber;
    bool triggerHeld = false;
    bool copied = true;
    for (const AudioFecBlock* block = queue->blocks; block != nullptr && copied; block = block->next) {
        // Starting at nextDataIndex leaves out packets that were already handed on, whose copies
        // are kept in the block as shards.
        for (int i = block->nextDataIndex; i < AUDIO_FEC_DATA_SHARDS && copied; ++i) {
            if (block->marks[i] != 0) {
                continue;
            }
            AUDIO_PACKET_ENTRY* entry = copyPacket(block->dataPackets[i], packetSizeOf(block->payloadSize));
            copied = entry != nullptr;
            if (copied) {
                // The trigger may repeat a packet that a block already holds; remembering that
                // keeps the same sequence number from being queued twice.
                triggerHeld =
                    triggerHeld || (trigger != nullptr && sequenceOf(entry->packet) == sequenceOf(trigger));
                insertPendingInOrder(queue, entry, origin);
            }
        }
    }
    if (copied && trigger != nullptr && !triggerHeld) {
        AUDIO_PACKET_ENTRY* entry = copyPacket(trigger, triggerLength);
        copied = entry != nullptr;
        if (copied) {
            insertPendingInOrder(queue, entry, origin);
        }
    }
    // Every usable packet now has its own copy in the pending list, so both the open and the
    // cached blocks can go. This also runs after a failed copy; the entries queued before the
    // failure remain pending.
    freeBlockChain(queue->blocks);
    queue->blocks = nullptr;
    freeBlockChain(queue->freeBlocks);
    queue->freeBlocks = nullptr;
    queue->freeBlockCount = 0;
    if (!copied) {
        queue->outOfMemory = true;
        return RTPQ_RET_NO_MEMORY;
    }
    // READY makes the caller drain the pending list before it offers the next datagram, which
    // would otherwise be delivered ahead of these older packets.
    return queue->pendingHead == nullptr ? RTPQ_RET_DROP : RTPQ_RET_READY;
}

// Reads the block fields of a data packet and follows the out-of-sequence state.
void readDataKey(RTP_AUDIO_QUEUE* queue, const uint8_t* packet, uint32_t length, BlockKey* key) {
    const uint16_t sequence = sequenceOf(packet);
    // A packet from a block that is already closed shows that the network reorders packets. It
    // switches the queue to wait mode, in which checkOldestBlock gives late packets time to
    // arrive.
    if (!queue->synchronizing && isBefore16(sequence, queue->nextBlockBase)) {
        queue->lastOosSequenceNumber = sequence;
        if (!queue->waitMode) {
            coreLog("Leaving fast audio recovery mode after OOS audio data (%u < %u)\n", sequence,
                    queue->nextBlockBase);
            queue->waitMode = true;
        }
    }
    // Wait mode ends once nextBlockBase is at least 32768 past the last out-of-sequence packet. If
    // that was 100, the base must reach 32868, which takes about 164 seconds of 5 ms packets.
    if (queue->waitMode &&
        static_cast<uint16_t>(queue->nextBlockBase - queue->lastOosSequenceNumber) > 0x7FFF) {
        coreLog("Entering fast audio recovery mode after sequenced audio data\n");
        queue->waitMode = false;
    }
    // Rounds down to a multiple of 4 and steps the timestamp back to match. With 5 ms packets,
    // sequence 1003 and timestamp 5015 give base 1000 and timestamp 5015 - 3 * 5 = 5000.
    key->base = static_cast<uint16_t>(sequence & ~3u);
    key->baseTimestamp =
        readBe32(packet + 4) - uint32_t(sequence - key->base) * uint32_t(queue->packetDurationMs);
    key->ssrc = readBe32(packet + 8);
    key->payloadType = packet[1];
    key->payloadSize = length - RTP_AUDIO_HEADER_SIZE;
}

// Finds (or creates) the block the packet belongs to. Null means the packet goes no further; *result
// then tells what the caller returns.
AudioFecBlock* findAudioBlock(RTP_AUDIO_QUEUE* queue, const uint8_t* packet, uint32_t length,
                              RtpAudioQueueResult* result) {
    *result = RTPQ_RET_DROP;
    // The whole second byte is compared, RTP marker bit included, so a packet with that bit set
    // matches neither payload type.
    const bool isData = packet[1] == RTP_PAYLOAD_TYPE_AUDIO;
    BlockKey key{};
    if (isData) {
        readDataKey(queue, packet, length, &key);
    } else if (packet[1] == RTP_PAYLOAD_TYPE_AUDIO_FEC) {
        // Without this check the fields below would be read past the end of the datagram, and the
        // unsigned payload size would wrap.
        if (length < uint32_t(AUDIO_FEC_HEADER_SIZE)) {
            coreLog("RTP audio FEC packet too small: %u\n", length);
            return nullptr;
        }
        const uint8_t shardIndex = packet[12];
        // The index comes from the wire and later selects an entry of parityShards and marks, so
        // it must be 0 or 1.
        if (shardIndex >= AUDIO_FEC_PARITY_SHARDS) {
            coreLog("Too many audio FEC shards: %u\n", shardIndex);
            return nullptr;
        }
        key.payloadType = packet[13];
        key.base = readBe16(packet + 14);
        key.baseTimestamp = readBe32(packet + 16);
        key.ssrc = readBe32(packet + 20);
        key.payloadSize = length - AUDIO_FEC_HEADER_SIZE;
        // Data packets are grouped by multiples of 4, so parity computed from another starting
        // point can't be matched to them. There is no trigger to pass on because a parity packet
        // holds no playable audio.
        if (key.base % AUDIO_FEC_DATA_SHARDS != 0) {
            coreLog("Invalid FEC block base sequence number (got %u, expected %u)\n", key.base,
                    unsigned(key.base & ~3u));
            *result = fallBackToDirectDelivery(queue, nullptr, 0);
            return nullptr;
        }
    } else {
        coreLog("Invalid RTP audio payload type: %u\n", packet[1]);
        return nullptr;
    }

    if (!queue->baseKnown) {
        // Playback starts at a block boundary: the first block seen is skipped.
        queue->baseKnown = true;
        // If the first packet is 1002, its base is 1000 and delivery starts at 1004. A block
        // joined halfway might lack packets sent before the client was listening.
        queue->nextBlockBase = static_cast<uint16_t>(key.base + AUDIO_FEC_DATA_SHARDS);
        queue->nextSequenceNumber = queue->nextBlockBase;
        return nullptr;
    }
    // The block has been retired or skipped. For data packets, readDataKey has already noted the
    // late arrival.
    if (isBefore16(key.base, queue->nextBlockBase)) {
        return nullptr;
    }

    // Walking the links rather than the blocks leaves position at the link to change, so a new
    // block goes in at the head, middle or end in the same way.
    AudioFecBlock** position = &queue->blocks;
    for (; *position != nullptr; position = &(*position)->next) {
        AudioFecBlock* block = *position;
        if (block->baseSequenceNumber == key.base) {
            // All four data packets are there, so a further parity shard or duplicate adds
            // nothing.
            if (block->repaired) {
                return nullptr;
            }
            // Parity works only over shards of equal length, and the block's buffers are sized for
            // its first packet; copying a longer one in would overrun them.
            if (block->payloadSize != key.payloadSize) {
                coreLog("Audio block size mismatch (got %u, expected %u)\n", key.payloadSize,
                        block->payloadSize);
                *result = fallBackToDirectDelivery(queue, isData ? packet : nullptr, length);
                return nullptr;
            }
            return block;
        }
        // Blocks are sorted by base, so meeting a newer one proves that this base has no block yet
        // and marks where it belongs.
        if (isBefore16(key.base, block->baseSequenceNumber)) {
            break;
        }
    }
    AudioFecBlock* block = takeBlock(queue, key.payloadSize);
    if (block == nullptr) {
        queue->outOfMemory = true;
        *result = RTPQ_RET_NO_MEMORY;
        return nullptr;
    }
    block->baseSequenceNumber = key.base;
    block->baseTimestamp = key.baseTimestamp;
    block->ssrc = key.ssrc;
    block->payloadType = key.payloadType;
    // Start of the give-up wait; later packets of the block don't extend it.
    block->firstPacketTimeUs = queue->nowMicros();
    block->next = *position;
    *position = block;
    return block;
}

void recoverAudioBlock(RTP_AUDIO_QUEUE* queue, AudioFecBlock* block) {
    // Any four of the six shards are enough: two data packets and both parity shards will do,
    // three data packets alone will not.
    if (block->repaired || block->dataShardsReceived + block->parityShardsReceived < AUDIO_FEC_DATA_SHARDS) {
        return;
    }
    if (block->dataShardsReceived == AUDIO_FEC_DATA_SHARDS) {
        block->repaired = true;
        return;
    }
    uint8_t* shards[AUDIO_FEC_DATA_SHARDS + AUDIO_FEC_PARITY_SHARDS];
    for (int i = 0; i < AUDIO_FEC_DATA_SHARDS; ++i) {
        // Parity covers the payloads only, so the RTP header is stepped over here and rebuilt
        // below.
        shards[i] = block->dataPackets[i] + RTP_AUDIO_HEADER_SIZE;
    }
    for (int i = 0; i < AUDIO_FEC_PARITY_SHARDS; ++i) {
        shards[AUDIO_FEC_DATA_SHARDS + i] = block->parityShards[i];
    }
    if (rsReconstruct(queue->coder, shards, block->marks, AUDIO_FEC_DATA_SHARDS + AUDIO_FEC_PARITY_SHARDS,
                      int(block->payloadSize)) != 0) {
        return;
    }
    for (int i = 0; i < AUDIO_FEC_DATA_SHARDS; ++i) {
        // The loop relies on the marks still showing which shards were missing before the
        // reconstruction; packets that really arrived keep their original headers.
        if (block->marks[i] == 0) {
            continue;
        }
        uint8_t* header = block->dataPackets[i];
        // 0x80 is RTP version 2 without padding, extension or contributing sources. For base 1000,
        // base timestamp 5000 and 5 ms packets, shard 2 gets sequence 1002 and timestamp 5010.
        header[0] = 0x80;
        header[1] = block->payloadType;
        writeBe16(header + 2, static_cast<uint16_t>(block->baseSequenceNumber + i));
        writeBe32(header + 4, block->baseTimestamp + uint32_t(i) * uint32_t(queue->packetDurationMs));
        writeBe32(header + 8, block->ssrc);
        block->marks[i] = 0;
        block->dataShardsReceived++;
        queue->stats.packetsRecovered++;
    }
    block->repaired = true;
}

// The mark alone isn't enough: the first packet of a newer block may be present while an earlier
// block is still missing. nextDataIndex stays below 4 here because a block that reaches 4 is
// retired at once.
bool nextPacketPresent(const RTP_AUDIO_QUEUE* queue, const AudioFecBlock* block) {
    return block->marks[block->nextDataIndex] == 0 &&
           static_cast<uint16_t>(block->baseSequenceNumber + block->nextDataIndex) ==
               queue->nextSequenceNumber;
}

// Moves past a gap at the head of the queue: skips to a later oldest block, or gives the oldest block up
// once newer blocks show that its missing packets will not come (at once in fast recovery mode, after
// the give-up wait in wait mode).
void checkOldestBlock(RTP_AUDIO_QUEUE* queue) {
    // Needs at least one open block; the caller has just stored a packet in one.
    AudioFecBlock* oldest = queue->blocks;
    if (oldest->givenUp || nextPacketPresent(queue, oldest)) {
        return;
    }
    // Nothing of the blocks in between has arrived. With 1004 due and an oldest base of 1008, both
    // positions jump to 1008; the skipped packets produce no lost entries, and any that still
    // arrive are dropped as late.
    if (isBefore16(queue->nextSequenceNumber, oldest->baseSequenceNumber)) {
        queue->nextSequenceNumber = oldest->baseSequenceNumber;
        queue->nextBlockBase = oldest->baseSequenceNumber;
        return;
    }
    // Without a newer block nothing shows that the missing packets are overdue, so the block stays
    // open.
    if (oldest->next == nullptr) {
        return;
    }
    if (queue->waitMode && queue->nowMicros() - oldest->firstPacketTimeUs < giveUpWaitUs(queue)) {
        return;
    }
    const unsigned received = unsigned(oldest->dataShardsReceived + oldest->parityShardsReceived);
    coreLog("Unable to recover audio data block %u to %u (%u+%u=%u received < %u needed)\n",
            oldest->baseSequenceNumber, unsigned(uint16_t(oldest->baseSequenceNumber + 3)),
            unsigned(oldest->dataShardsReceived), unsigned(oldest->parityShardsReceived), received,
            unsigned(AUDIO_FEC_DATA_SHARDS));
    // Only the flag changes here; rtpAudioQueueNextPacket then hands on the remaining packets and
    // puts lost entries in the gaps.
    oldest->givenUp = true;
    queue->stats.blocksGivenUp++;
}

} // namespace

AUDIO_PACKET_ENTRY* allocateAudioPacketEntry() {
    return static_cast<AUDIO_PACKET_ENTRY*>(malloc(sizeof(AUDIO_PACKET_ENTRY)));
}

void freeAudioPacketEntry(AUDIO_PACKET_ENTRY* entry) {
    free(entry);
}

// Must cover what takeBlock lays out. A payload of 100 bytes needs 4 * 112 + 2 * 100 = 648 bytes
// besides the record.
size_t rtpAudioBlockAllocationSize(uint32_t payloadSize) {
    return sizeof(AudioFecBlock) + AUDIO_FEC_DATA_SHARDS * size_t(packetSizeOf(payloadSize)) +
           AUDIO_FEC_PARITY_SHARDS * size_t(payloadSize);
}

int rtpAudioQueueInit(RTP_AUDIO_QUEUE* queue, int packetDurationMs, bool hostSupportsFec) {
    // Frees what an earlier use left, so the queue's pointers must be valid or null beforehand: a
    // new queue has to start zeroed.
    rtpAudioQueueCleanup(queue);
    REED_SOLOMON* coder = rsCreate(AUDIO_FEC_DATA_SHARDS, AUDIO_FEC_PARITY_SHARDS);
    if (coder == nullptr) {
        return -1;
    }
    // The decoder has to use the host's coefficients, or reconstruction would yield wrong
    // payloads.
    rsSetParityRows(coder, kParityRows, int(sizeof(kParityRows)));
    queue->coder = coder;
    queue->nextSequenceNumber = 0;
    queue->nextBlockBase = 0;
    queue->lastOosSequenceNumber = 0;
    queue->baseKnown = false;
    queue->synchronizing = true;
    queue->waitMode = false;
    queue->fecDisabled = false;
    queue->packetDurationMs = packetDurationMs;
    // Each initialisation restores the real clock, so a test sets its own afterwards.
    queue->nowMicros = clockMicros;
    queue->stats = {};
    queue->outOfMemory = false;
    if (!hostSupportsFec) {
        coreLog("Audio FEC has been disabled due to an incompatibility with your host's old software.\n");
        coreLog("Audio quality may suffer on unreliable network connections due to lack of FEC!\n");
        queue->fecDisabled = true;
    }
    return 0;
}

void rtpAudioQueueCleanup(RTP_AUDIO_QUEUE* queue) {
    freeBlockChain(queue->blocks);
    queue->blocks = nullptr;
    freeBlockChain(queue->freeBlocks);
    queue->freeBlocks = nullptr;
    queue->freeBlockCount = 0;
    while (AUDIO_PACKET_ENTRY* entry = takePendingHead(queue)) {
        freeAudioPacketEntry(entry);
    }
    rsFree(queue->coder);
    queue->coder = nullptr;
}

RtpAudioQueueResult rtpAudioQueueAddPacket(RTP_AUDIO_QUEUE* queue, const uint8_t* packet, uint32_t length) {
    // A shorter datagram would make the unsigned payload size wrap and the header reads run past
    // its end.
    if (length < uint32_t(RTP_AUDIO_HEADER_SIZE)) {
        coreLog("RTP audio data packet too small: %u\n", length);
        return RTPQ_RET_DROP;
    }
    if (length > uint32_t(AUDIO_PACKET_BUFFER_SIZE)) {
        length = AUDIO_PACKET_BUFFER_SIZE;
    }
    if (queue->fecDisabled) {
        // Parity packets are useless without blocks and are dropped; no reordering or duplicate
        // check takes place on this path.
        return packet[1] == RTP_PAYLOAD_TYPE_AUDIO ? RTPQ_RET_DELIVER_NOW : RTPQ_RET_DROP;
    }

    RtpAudioQueueResult result;
    AudioFecBlock* block = findAudioBlock(queue, packet, length, &result);
    if (block == nullptr) {
        return result;
    }

    if (packet[1] == RTP_PAYLOAD_TYPE_AUDIO) {
        const uint16_t sequence = sequenceOf(packet);
        // Always 0 to 3, since the block was found by this sequence number rounded down to a
        // multiple of 4.
        const int index = static_cast<uint16_t>(sequence - block->baseSequenceNumber);
        if (block->marks[index] == 0) {
            return RTPQ_RET_DROP;
        }
        // The packet is stored even when it is handed on right away, because it may be needed as a
        // shard to rebuild a later packet of the block.
        memcpy(block->dataPackets[index], packet, length);
        block->marks[index] = 0;
        block->dataShardsReceived++;
        // The expected packet needs no queue entry. If 1005 is due and arrives, nextSequenceNumber
        // becomes 1006 and nextDataIndex 2.
        if (sequence == queue->nextSequenceNumber) {
            queue->nextSequenceNumber++;
            block->nextDataIndex = index + 1;
            // The block is the head of the list, as retireOldestBlock requires: nextSequenceNumber
            // lies in the block that starts at nextBlockBase, and older ones are not accepted.
            if (block->nextDataIndex == AUDIO_FEC_DATA_SHARDS) {
                retireOldestBlock(queue);
            }
            return RTPQ_RET_DELIVER_NOW;
        }
    } else {
        // findAudioBlock has checked the range of the index and that the payload size equals the
        // block's, so the copy below fits exactly.
        const int index = packet[12];
        if (block->marks[AUDIO_FEC_DATA_SHARDS + index] == 0) {
            return RTPQ_RET_DROP;
        }
        memcpy(block->parityShards[index], packet + AUDIO_FEC_HEADER_SIZE, block->payloadSize);
        block->marks[AUDIO_FEC_DATA_SHARDS + index] = 0;
        block->parityShardsReceived++;
    }

    // Repair comes first so that a block this packet completes is not given up. Neither step
    // retires a block, so the list still has a head afterwards.
    recoverAudioBlock(queue, block);
    checkOldestBlock(queue);
    const AudioFecBlock* oldest = queue->blocks;
    return oldest->givenUp || nextPacketPresent(queue, oldest) ? RTPQ_RET_READY : RTPQ_RET_DROP;
}

AudioPacketEntryPtr rtpAudioQueueNextPacket(RTP_AUDIO_QUEUE* queue) {
    // Entries left by a fall-back come first; no open blocks remain beside them.
    if (queue->pendingHead != nullptr) {
        return AudioPacketEntryPtr(takePendingHead(queue));
    }
    AudioFecBlock* oldest = queue->blocks;
    if (oldest == nullptr) {
        return nullptr;
    }
    AudioPacketEntryPtr entry;
    const int index = oldest->nextDataIndex;
    // A gap counts as lost only after the block was given up; until then the function returns null
    // and leaves the gap open.
    const bool lost = oldest->givenUp && oldest->marks[index] != 0;
    if (lost) {
        entry.reset(allocateAudioPacketEntry());
        if (entry != nullptr) {
            entry->length = 0;
        }
    } else if (oldest->givenUp || nextPacketPresent(queue, oldest)) {
        entry.reset(copyPacket(oldest->dataPackets[index], packetSizeOf(oldest->payloadSize)));
    } else {
        return nullptr;
    }
    // No position has moved yet, so a later call tries the same packet again.
    if (entry == nullptr) {
        queue->outOfMemory = true;
        return nullptr;
    }
    if (lost) {
        queue->stats.packetsLost++;
    }
    // With base 1000 and index 2 the next packet due is 1003. This also steps over a lost packet,
    // so 1001 arriving after its lost entry was handed on isn't delivered.
    queue->nextSequenceNumber = static_cast<uint16_t>(oldest->baseSequenceNumber + index + 1);
    oldest->nextDataIndex = index + 1;
    if (oldest->nextDataIndex == AUDIO_FEC_DATA_SHARDS) {
        retireOldestBlock(queue);
    }
    return entry;
}
