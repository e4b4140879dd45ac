#include "RtpVideoQueue.h"
#include "ByteOrder.h"
#include "SequenceNumbers.h"

#include "connection/Connection.h"
#include "control/ControlStream.h"
#include "CoreLog.h"
#include "PlatformThreads.h"
#include "ReedSolomon.h"
#include "VideoDepacketizer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

// In-sequence traffic of this much presentation time after the last reordered packet turns speculative
// loss reports back on.
constexpr uint64_t kSpeculationRecoveryUs = 300000000;

struct PacketList {
    VIDEO_PACKET* head;
    VIDEO_PACKET* tail;
    uint32_t count;
};

struct RTP_VIDEO_QUEUE {
    PacketList pending; // the FEC block being assembled, in arrival order
    // Data packets of the current frame's completed blocks, in sequence order. An array rather than a
    // list: the frame is handed on long after its packets arrived, and their records are cold by then.
    VIDEO_PACKET* completed[RTP_VIDEO_MAX_FRAME_PACKETS];
    uint32_t completedCount;
    uint64_t blockStartTimeUs;
    uint16_t lowestSequence;
    uint16_t highestSequence;
    uint16_t firstParitySequence;
    uint32_t dataShards;
    uint32_t parityShards;
    uint32_t receivedData;
    uint32_t receivedParity;
    uint16_t receivedHighestSequence;
    uint32_t fecPercentage;
    uint16_t nextContiguousSequence;
    uint32_t missingPackets;
    bool inOrder;
    bool lossReported;
    bool blockFailed; // a rebuild of this block gave corrupt data: it cannot complete
    uint32_t currentFrame;
    bool multiFecCapable;
    uint8_t currentBlock;
    uint8_t lastBlock;
    uint64_t lastOutOfSequenceUs;
    bool speculationOff;

    uint32_t pendingData; // data packets in the pending list, received or rebuilt
    // The packets of the pending list by shard index (sequence - lowestSequence); entries up to the
    // block's shard count are valid.
    VIDEO_PACKET* slots[RTP_VIDEO_MAX_BLOCK_SHARDS];
    uint32_t shardSize; // packetSize + 16
    // The coder of the last rebuilt block, kept while blocks keep the same shape.
    REED_SOLOMON* coder;
    uint32_t coderData;
    uint32_t coderParity;
    // The shard table of a rebuild.
    uint8_t* shards[RTP_VIDEO_MAX_REBUILT_BLOCK_SHARDS];
    VIDEO_PACKET* rebuilt[RTP_VIDEO_MAX_REBUILT_BLOCK_SHARDS];
    uint8_t marks[RTP_VIDEO_MAX_REBUILT_BLOCK_SHARDS];
    // Stands in for every missing parity shard of a rebuild: the coder never writes those.
    VIDEO_PACKET* parityStandIn;
};

RTP_VIDEO_QUEUE queue;

uint16_t packetSequence(const VIDEO_PACKET* packet) {
    return readHost16(packet->data + 2);
}

void appendPacket(PacketList* list, VIDEO_PACKET* packet) {
    packet->next = nullptr;
    packet->previous = list->tail;
    if (list->tail != nullptr) {
        list->tail->next = packet;
    } else {
        list->head = packet;
    }
    list->tail = packet;
    list->count++;
}

void freePacketList(PacketList* list) {
    releaseVideoPacketChain(list->head);
    *list = {};
}

void freePendingList() {
    freePacketList(&queue.pending);
    queue.pendingData = 0;
}

void freeCompleted() {
    VIDEO_PACKET* chain = nullptr;
    for (uint32_t i = 0; i < queue.completedCount; ++i) {
        queue.completed[i]->next = chain;
        chain = queue.completed[i];
    }
    queue.completedCount = 0;
    releaseVideoPacketChain(chain);
}

void freeBothLists() {
    freePendingList();
    freeCompleted();
}

void sendFrameFecStatus() {
    uint8_t record[FRAME_FEC_STATUS_LENGTH];
    uint32_t frame = queue.currentFrame;
    record[0] = static_cast<uint8_t>(frame >> 24);
    record[1] = static_cast<uint8_t>(frame >> 16);
    record[2] = static_cast<uint8_t>(frame >> 8);
    record[3] = static_cast<uint8_t>(frame);
    writeBe16(record + 4, queue.receivedHighestSequence);
    writeBe16(record + 6, queue.nextContiguousSequence);
    writeBe16(record + 8, queue.missingPackets);
    writeBe16(record + 10, queue.dataShards);
    writeBe16(record + 12, queue.parityShards);
    writeBe16(record + 14, queue.receivedData);
    writeBe16(record + 16, queue.receivedParity);
    record[18] = static_cast<uint8_t>(queue.fecPercentage);
    record[19] = queue.currentBlock;
    record[20] = static_cast<uint8_t>(queue.lastBlock + 1);
    queueFrameFecStatus(record);
}

// Links the packet into the pending block. Returns false for a duplicate. outOfSequence tells whether it
// arrived before a packet of the block that is already held (the highest held is the highest received:
// rebuilt shards always lie below a received parity shard).
bool queuePacketInFecBlock(VIDEO_PACKET* packet, uint32_t length, bool* outOfSequence) {
    uint16_t sequence = packetSequence(packet);
    uint32_t index = static_cast<uint16_t>(sequence - queue.lowestSequence);
    *outOfSequence = false;
    if (queue.inOrder && sequence == queue.nextContiguousSequence) {
        queue.nextContiguousSequence++;
    } else {
        if (queue.slots[index] != nullptr) {
            return false;
        }
        *outOfSequence = queue.pending.count != 0 && isBefore16(sequence, queue.receivedHighestSequence);
        queue.inOrder = false;
    }
    queue.slots[index] = packet;
    const char* data = packet->data;
    packet->rtpTimestamp = readHost32(data + 4);
    packet->presentationTimeUs = uint64_t(packet->rtpTimestamp) * 1000 / 90;
    packet->length = length;
    packet->isParity = !isBefore16(sequence, queue.firstParitySequence);
    if (!packet->isParity) {
        queue.pendingData++;
    }
    appendPacket(&queue.pending, packet);
    return true;
}

// A rebuilt data shard has the flags its place in the block demands and no others.
bool rebuiltFlagsValid(uint8_t flags, uint32_t shard) {
    if (flags & ~(VIDEO_FLAG_CONTAINS_PIC_DATA | VIDEO_FLAG_EOF | VIDEO_FLAG_SOF)) {
        return false;
    }
    if (shard == 0) {
        return (flags & VIDEO_FLAG_SOF) != 0;
    }
    if (shard == queue.dataShards - 1) {
        return (flags & VIDEO_FLAG_EOF) != 0;
    }
    return (flags & VIDEO_FLAG_CONTAINS_PIC_DATA) != 0;
}

REED_SOLOMON* coderFor(uint32_t data, uint32_t parity) {
    if (queue.coder != nullptr && queue.coderData == data && queue.coderParity == parity) {
        return queue.coder;
    }
    rsFree(queue.coder);
    queue.coder = rsCreate(static_cast<int>(data), static_cast<int>(parity));
    queue.coderData = data;
    queue.coderParity = parity;
    return queue.coder;
}

// Rebuilds the missing data shards of the pending block (of at most RTP_VIDEO_MAX_REBUILT_BLOCK_SHARDS
// shards) and links the valid ones into it. Returns 0 when every data shard is now held; -3 (coder) or -4
// (shard buffer) when memory runs out, the coder's error, or -1 when a rebuilt shard is corrupt. Every
// buffer it allocated and did not link is freed.
int rebuildMissingShards() {
    const uint32_t total = queue.dataShards + queue.parityShards;
    uint8_t** shards = queue.shards;
    VIDEO_PACKET** rebuilt = queue.rebuilt;
    uint8_t* marks = queue.marks;
    int result = 0;
    if (queue.parityStandIn == nullptr && queue.pending.count - queue.pendingData < queue.parityShards) {
        queue.parityStandIn = allocateVideoPacket();
        if (queue.parityStandIn == nullptr) {
            result = -4;
        }
    }
    for (uint32_t i = 0; i < total; ++i) {
        rebuilt[i] = nullptr;
        marks[i] = 1;
        if (VIDEO_PACKET* held = queue.slots[i]) {
            memset(held->data + held->length, 0, queue.shardSize - held->length);
            shards[i] = reinterpret_cast<uint8_t*>(held->data);
            marks[i] = 0;
        } else if (result != 0) {
            shards[i] = nullptr;
        } else if (i >= queue.dataShards) {
            shards[i] = reinterpret_cast<uint8_t*>(queue.parityStandIn->data);
        } else {
            rebuilt[i] = allocateVideoPacket();
            if (rebuilt[i] == nullptr) {
                result = -4;
            } else {
                shards[i] = reinterpret_cast<uint8_t*>(rebuilt[i]->data);
            }
        }
    }
    if (result == 0) {
        REED_SOLOMON* coder = coderFor(queue.dataShards, queue.parityShards);
        if (coder == nullptr) {
            result = -3;
        } else {
            result = rsReconstruct(coder, shards, marks, static_cast<int>(total),
                                   static_cast<int>(queue.shardSize));
        }
    }

    if (result == 0) {
        sendFrameFecStatus();
        const char* model = queue.pending.head->data;
        for (uint32_t i = 0; i < queue.dataShards; ++i) {
            VIDEO_PACKET* packet = rebuilt[i];
            if (packet == nullptr) {
                continue;
            }
            rebuilt[i] = nullptr;
            char* data = packet->data;
            uint16_t sequence = static_cast<uint16_t>(queue.lowestSequence + i);
            data[0] = model[0];
            writeHost16(data + 2, sequence);
            memcpy(data + 4, model + 4, 8); // timestamp and SSRC
            int h = rtpHeaderLength(data);
            writeLe32(data + h + VIDEO_PACKET_HEADER_FRAME_INDEX, queue.currentFrame);
            data[h + VIDEO_PACKET_HEADER_MULTI_FEC_BLOCKS] =
                static_cast<char>(((queue.lastBlock << 2) | queue.currentBlock) << 4);
            if (!rebuiltFlagsValid(static_cast<uint8_t>(data[h + VIDEO_PACKET_HEADER_FLAGS]), i)) {
                coreLog("FEC recovery returned corrupt packet %d (frame %d)", sequence, queue.currentFrame);
                releaseVideoPacket(packet);
                result = -1;
                break;
            }
            bool outOfSequence;
            queuePacketInFecBlock(packet, queue.shardSize - VIDEO_PACKET_HEADER_LENGTH + h, &outOfSequence);
        }
    }
    for (uint32_t i = 0; i < total; ++i) {
        releaseVideoPacket(rebuilt[i]);
        rebuilt[i] = nullptr;
    }
    return result;
}

// Returns 0 when the block is complete, 1 when more packets are needed, a negative code when the
// rebuild failed.
int reconstructFecBlock() {
    if (queue.blockFailed) {
        return 1;
    }
    if (queue.pending.count < queue.dataShards) {
        if (!queue.lossReported && !queue.speculationOff && queue.missingPackets > queue.parityShards &&
            isRfiUsable()) {
            reportUnrecoverableFrame(queue.currentFrame, true);
            queue.lossReported = true;
        }
        return 1;
    }
    if (queue.lossReported && !queue.speculationOff) {
        queue.speculationOff = true;
        queue.lastOutOfSequenceUs = queue.pending.head->presentationTimeUs;
        coreLog("Leaving speculative RFI mode due to incorrect loss prediction of frame %u\n",
                queue.currentFrame);
    }
    if (queue.pendingData == queue.dataShards) {
        return 0;
    }
    if (hostGeneration() < 5) {
        coreLog("FEC recovery not supported on Gen %d servers\n", hostGeneration());
        return 1;
    }
    // Beyond the coder's limit: no coder can be had for the block. Its missing data shards may still
    // arrive late, and the block complete then; nothing is allocated meanwhile.
    if (queue.dataShards + queue.parityShards > RTP_VIDEO_MAX_REBUILT_BLOCK_SHARDS) {
        return -3;
    }
    int result = rebuildMissingShards();
    // More shards would only rebuild the same data: the block waits for the next one to begin.
    queue.blockFailed = result == -1;
    return result;
}

// Moves the block's data packets to the completed list in sequence order and frees its parity packets.
void moveDataPacketsInOrder() {
    for (uint32_t i = 0; i < queue.dataShards; ++i) {
        if (VIDEO_PACKET* data = queue.slots[i]) {
            data->receiveTimeUs = queue.blockStartTimeUs;
            queue.completed[queue.completedCount++] = data;
        }
    }
    VIDEO_PACKET* parity = nullptr;
    for (uint32_t i = queue.dataShards; i < queue.dataShards + queue.parityShards; ++i) {
        if (VIDEO_PACKET* held = queue.slots[i]) {
            held->next = parity;
            parity = held;
        }
    }
    queue.pending = {};
    queue.pendingData = 0;
    releaseVideoPacketChain(parity);
}

void fetchRecord(const VIDEO_PACKET* packet) {
    __builtin_prefetch(packet);
    __builtin_prefetch(reinterpret_cast<const char*>(packet) + 64);
}

void deliverCompletedFrame() {
    const uint32_t count = queue.completedCount;
    queue.completedCount = 0;
    // The packets arrived up to a frame ago: their records, then their headers, are fetched a few packets
    // ahead of the one being handed on.
    constexpr uint32_t kRecordsAhead = 4;
    constexpr uint32_t kHeadersAhead = 2;
    for (uint32_t i = 0; i < count && i < kRecordsAhead; ++i) {
        fetchRecord(queue.completed[i]);
    }
    for (uint32_t i = 0; i < count && i < kHeadersAhead; ++i) {
        __builtin_prefetch(queue.completed[i]->data);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (i + kRecordsAhead < count) {
            fetchRecord(queue.completed[i + kRecordsAhead]);
        }
        if (i + kHeadersAhead < count) {
            __builtin_prefetch(queue.completed[i + kHeadersAhead]->data);
        }
        VIDEO_PACKET* packet = queue.completed[i];
        packet->next = nullptr;
        packet->previous = nullptr;
        if (!processVideoPacket(packet)) {
            releaseVideoPacket(packet);
        }
    }
}

// The frame's current block can no longer complete: another block began.
void reportIncompleteBlock() {
    sendFrameFecStatus();
    if (queue.lastBlock > 0) {
        coreLog("Unrecoverable frame %d (block %d of %d): %d+%d=%d received < %d needed\n",
                queue.currentFrame, queue.currentBlock + 1, queue.lastBlock + 1, queue.receivedData,
                queue.receivedParity, queue.pending.count, queue.dataShards);
    } else {
        coreLog("Unrecoverable frame %d: %d+%d=%d received < %d needed\n", queue.currentFrame,
                queue.receivedData, queue.receivedParity, queue.pending.count, queue.dataShards);
    }
}

} // namespace

void rtpPacketToHostOrder(char* packet) {
    writeHost16(packet + 2, readBe16(packet + 2));
    writeHost32(packet + 4, readBe32(packet + 4));
    writeHost32(packet + 8, readBe32(packet + 8));
}

void rtpVideoQueueInit() {
    rsFree(queue.coder);
    releaseVideoPacket(queue.parityStandIn);
    queue = {};
    queue.currentFrame = 1;
    queue.multiFecCapable = hostVersionAtLeast(7, 1, 431);
    queue.shardSize = static_cast<uint32_t>(connectionState.settings.packetSize) + 16;
}

void rtpVideoQueueCleanup() {
    freeBothLists();
    rsFree(queue.coder);
    queue.coder = nullptr;
    releaseVideoPacket(queue.parityStandIn);
    queue.parityStandIn = nullptr;
}

uint32_t rtpVideoQueueCurrentFrame() {
    return queue.currentFrame;
}

int rtpVideoQueueAddPacket(VIDEO_PACKET* packet, uint32_t length) {
    char* data = packet->data;
    if (length < RTP_HEADER_LENGTH || length > queue.shardSize) {
        return 1;
    }
    const int h = rtpHeaderLength(data);
    uint16_t sequence = readHost16(data + 2);
    if (isBefore16(sequence, queue.nextContiguousSequence) ||
        length < uint32_t(h + VIDEO_PACKET_HEADER_LENGTH)) {
        return 1;
    }
    char* header = data + h;
    uint32_t frame = readLe32(header + VIDEO_PACKET_HEADER_FRAME_INDEX);
    if (isBefore16(static_cast<uint16_t>(frame), static_cast<uint16_t>(queue.currentFrame))) {
        return 1;
    }
    if (!queue.multiFecCapable) {
        header[VIDEO_PACKET_HEADER_MULTI_FEC_FLAGS] = 0x10;
        header[VIDEO_PACKET_HEADER_MULTI_FEC_BLOCKS] = 0;
    }

    uint8_t blocks = static_cast<uint8_t>(header[VIDEO_PACKET_HEADER_MULTI_FEC_BLOCKS]);
    uint8_t block = (blocks >> 4) & 0x3;
    uint8_t lastBlock = (blocks >> 6) & 0x3;
    uint32_t fecInfo = readLe32(header + VIDEO_PACKET_HEADER_FEC_INFO);
    uint32_t shardIndex = (fecInfo >> 12) & 0x3FF;
    uint32_t dataShards = fecInfo >> 22;
    uint32_t fecPercentage = (fecInfo >> 4) & 0xFF;
    if (frame == queue.currentFrame && block < queue.currentBlock) {
        return 1;
    }

    bool startsBlock = queue.pending.count == 0 || frame != queue.currentFrame || block != queue.currentBlock;
    if (startsBlock) {
        // The counts come from the network: a block without data, or with more shards than its shard
        // indices can number, is refused before anything changes.
        uint32_t parityShards = (fecPercentage * dataShards + 99) / 100;
        if (dataShards == 0 || dataShards + parityShards > RTP_VIDEO_MAX_BLOCK_SHARDS) {
            coreLog("Refusing FEC block of frame %u with %u data and %u parity shards\n", frame, dataShards,
                    parityShards);
            return 1;
        }
    }

    if (queue.pending.count != 0 && startsBlock) {
        reportIncompleteBlock();
        if (queue.lastBlock > 0 && frame == queue.currentFrame) {
            freeBothLists();
            if (!queue.lossReported) {
                reportUnrecoverableFrame(queue.currentFrame, false);
            }
            queue.currentFrame++;
            queue.currentBlock = 0;
            queue.lossReported = false;
            return 1;
        }
    }

    if (startsBlock) {
        uint8_t expectedBlock = frame == queue.currentFrame ? queue.currentBlock : 0;
        if (block != expectedBlock) {
            sendFrameFecStatus();
            coreLog("Unrecoverable frame %d: lost FEC blocks %d to %d\n", frame, expectedBlock + 1, block);
            freeBothLists();
            if (!queue.lossReported) {
                reportUnrecoverableFrame(frame, false);
            }
            queue.currentFrame = frame + 1;
            queue.currentBlock = 0;
            queue.lossReported = false;
            return 1;
        }

        freePendingList();
        if (frame != queue.currentFrame) {
            freeCompleted();
            if (!(frame == queue.currentFrame + 1 && queue.lossReported)) {
                reportUnrecoverableFrame(frame - 1, false);
            }
        }
        queue.currentFrame = frame;
        updateLinkQuality(frame);
        queue.blockStartTimeUs = clockMicros();
        queue.lowestSequence = static_cast<uint16_t>(sequence - shardIndex);
        queue.nextContiguousSequence = queue.lowestSequence;
        queue.receivedData = 0;
        queue.receivedParity = 0;
        queue.receivedHighestSequence = 0;
        queue.missingPackets = 0;
        queue.inOrder = true;
        queue.lossReported = false;
        queue.blockFailed = false;
        queue.dataShards = dataShards;
        queue.fecPercentage = fecPercentage;
        queue.parityShards = (fecPercentage * dataShards + 99) / 100;
        queue.firstParitySequence = static_cast<uint16_t>(queue.lowestSequence + dataShards);
        queue.highestSequence =
            static_cast<uint16_t>(queue.lowestSequence + dataShards + queue.parityShards - 1);
        std::fill_n(queue.slots, dataShards + queue.parityShards, nullptr);
        queue.currentBlock = block;
        queue.lastBlock = lastBlock;
    }

    if (isBefore16(queue.highestSequence, sequence)) {
        return 1;
    }
    bool outOfSequence;
    if (!queuePacketInFecBlock(packet, length, &outOfSequence)) {
        return 1;
    }

    if (outOfSequence) {
        queue.lastOutOfSequenceUs = packet->presentationTimeUs;
        if (!queue.speculationOff) {
            coreLog("Leaving speculative RFI mode after OOS video data at frame %u\n", queue.currentFrame);
            queue.speculationOff = true;
        }
    } else if (queue.speculationOff &&
               packet->presentationTimeUs > queue.lastOutOfSequenceUs + kSpeculationRecoveryUs) {
        coreLog("Entering speculative RFI mode after sequenced video data at frame %u\n", queue.currentFrame);
        queue.speculationOff = false;
    }

    if (queue.pending.count == 1) {
        queue.missingPackets += static_cast<uint16_t>(sequence - queue.lowestSequence);
        queue.receivedHighestSequence = sequence;
    } else if (isBefore16(queue.receivedHighestSequence, sequence)) {
        queue.missingPackets += static_cast<uint16_t>(sequence - queue.receivedHighestSequence - 1);
        queue.receivedHighestSequence = sequence;
    } else {
        queue.missingPackets--;
    }
    if (packet->isParity) {
        queue.receivedParity++;
    } else {
        queue.receivedData++;
    }

    if (reconstructFecBlock() != 0) {
        return 0;
    }
    moveDataPacketsInOrder();
    if (queue.currentBlock < queue.lastBlock) {
        queue.currentBlock++;
        return 0;
    }
    deliverCompletedFrame();
    queue.currentFrame++;
    queue.currentBlock = 0;
    return 0;
}
