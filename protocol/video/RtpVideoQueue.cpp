#include "RtpVideoQueue.h"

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

struct RtpVideoQueue {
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
    uint64_t totalDataShards;
    uint64_t totalParityShards;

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

RtpVideoQueue q;

bool isBefore16(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(a - b) > 0x7FFF;
}

uint16_t readU16(const char* p) {
    uint16_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

uint32_t readU32(const char* p) {
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void writeU16(char* p, uint16_t v) {
    memcpy(p, &v, sizeof(v));
}

void writeU32(char* p, uint32_t v) {
    memcpy(p, &v, sizeof(v));
}

// Little-endian fields of the video packet header.
uint32_t readLe32(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void writeLe32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<char>(v >> (8 * i));
    }
}

uint16_t packetSequence(const VIDEO_PACKET* packet) {
    return readU16(packet->data + 2);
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
    freePacketList(&q.pending);
    q.pendingData = 0;
}

void freeCompleted() {
    VIDEO_PACKET* chain = nullptr;
    for (uint32_t i = 0; i < q.completedCount; ++i) {
        q.completed[i]->next = chain;
        chain = q.completed[i];
    }
    q.completedCount = 0;
    releaseVideoPacketChain(chain);
}

void freeBothLists() {
    freePendingList();
    freeCompleted();
}

void putBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void sendFrameFecStatus() {
    uint8_t record[FRAME_FEC_STATUS_LENGTH];
    uint32_t frame = q.currentFrame;
    record[0] = static_cast<uint8_t>(frame >> 24);
    record[1] = static_cast<uint8_t>(frame >> 16);
    record[2] = static_cast<uint8_t>(frame >> 8);
    record[3] = static_cast<uint8_t>(frame);
    putBe16(record + 4, q.receivedHighestSequence);
    putBe16(record + 6, q.nextContiguousSequence);
    putBe16(record + 8, q.missingPackets);
    putBe16(record + 10, q.dataShards);
    putBe16(record + 12, q.parityShards);
    putBe16(record + 14, q.receivedData);
    putBe16(record + 16, q.receivedParity);
    record[18] = static_cast<uint8_t>(q.fecPercentage);
    record[19] = q.currentBlock;
    record[20] = static_cast<uint8_t>(q.lastBlock + 1);
    queueFrameFecStatus(record);
}

// Links the packet into the pending block. Returns false for a duplicate. outOfSequence tells whether it
// arrived before a packet of the block that is already held (the highest held is the highest received:
// rebuilt shards always lie below a received parity shard).
bool queuePacketInFecBlock(VIDEO_PACKET* packet, uint32_t length, bool* outOfSequence) {
    uint16_t sequence = packetSequence(packet);
    uint32_t index = static_cast<uint16_t>(sequence - q.lowestSequence);
    *outOfSequence = false;
    if (q.inOrder && sequence == q.nextContiguousSequence) {
        q.nextContiguousSequence++;
    } else {
        if (q.slots[index] != nullptr) {
            return false;
        }
        *outOfSequence = q.pending.count != 0 && isBefore16(sequence, q.receivedHighestSequence);
        q.inOrder = false;
    }
    q.slots[index] = packet;
    const char* data = packet->data;
    packet->rtpTimestamp = readU32(data + 4);
    packet->presentationTimeUs = uint64_t(packet->rtpTimestamp) * 1000 / 90;
    packet->length = length;
    packet->isParity = !isBefore16(sequence, q.firstParitySequence);
    if (!packet->isParity) {
        q.pendingData++;
    }
    appendPacket(&q.pending, packet);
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
    if (shard == q.dataShards - 1) {
        return (flags & VIDEO_FLAG_EOF) != 0;
    }
    return (flags & VIDEO_FLAG_CONTAINS_PIC_DATA) != 0;
}

REED_SOLOMON* coderFor(uint32_t data, uint32_t parity) {
    if (q.coder != nullptr && q.coderData == data && q.coderParity == parity) {
        return q.coder;
    }
    rsFree(q.coder);
    q.coder = rsCreate(static_cast<int>(data), static_cast<int>(parity));
    q.coderData = data;
    q.coderParity = parity;
    return q.coder;
}

// Rebuilds the missing data shards of the pending block (of at most RTP_VIDEO_MAX_REBUILT_BLOCK_SHARDS
// shards) and links the valid ones into it. Returns 0 when every data shard is now held; -3 (coder) or -4
// (shard buffer) when memory runs out, the coder's error, or -1 when a rebuilt shard is corrupt. Every
// buffer it allocated and did not link is freed.
int rebuildMissingShards() {
    const uint32_t total = q.dataShards + q.parityShards;
    uint8_t** shards = q.shards;
    VIDEO_PACKET** rebuilt = q.rebuilt;
    uint8_t* marks = q.marks;
    int result = 0;
    if (q.parityStandIn == nullptr && q.pending.count - q.pendingData < q.parityShards) {
        q.parityStandIn = allocateVideoPacket();
        if (q.parityStandIn == nullptr) {
            result = -4;
        }
    }
    for (uint32_t i = 0; i < total; ++i) {
        rebuilt[i] = nullptr;
        marks[i] = 1;
        if (VIDEO_PACKET* held = q.slots[i]) {
            memset(held->data + held->length, 0, q.shardSize - held->length);
            shards[i] = reinterpret_cast<uint8_t*>(held->data);
            marks[i] = 0;
        } else if (result != 0) {
            shards[i] = nullptr;
        } else if (i >= q.dataShards) {
            shards[i] = reinterpret_cast<uint8_t*>(q.parityStandIn->data);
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
        REED_SOLOMON* coder = coderFor(q.dataShards, q.parityShards);
        if (coder == nullptr) {
            result = -3;
        } else {
            result =
                rsReconstruct(coder, shards, marks, static_cast<int>(total), static_cast<int>(q.shardSize));
        }
    }

    if (result == 0) {
        sendFrameFecStatus();
        const char* model = q.pending.head->data;
        for (uint32_t i = 0; i < q.dataShards; ++i) {
            VIDEO_PACKET* packet = rebuilt[i];
            if (packet == nullptr) {
                continue;
            }
            rebuilt[i] = nullptr;
            char* data = packet->data;
            uint16_t sequence = static_cast<uint16_t>(q.lowestSequence + i);
            data[0] = model[0];
            writeU16(data + 2, sequence);
            memcpy(data + 4, model + 4, 8); // timestamp and SSRC
            int h = rtpHeaderLength(data);
            writeLe32(data + h + VIDEO_HEADER_FRAME_INDEX, q.currentFrame);
            data[h + VIDEO_HEADER_MULTI_FEC_BLOCKS] =
                static_cast<char>(((q.lastBlock << 2) | q.currentBlock) << 4);
            if (!rebuiltFlagsValid(static_cast<uint8_t>(data[h + VIDEO_HEADER_FLAGS]), i)) {
                coreLog("FEC recovery returned corrupt packet %d (frame %d)", sequence, q.currentFrame);
                releaseVideoPacket(packet);
                result = -1;
                break;
            }
            bool outOfSequence;
            queuePacketInFecBlock(packet, q.shardSize - VIDEO_HEADER_LENGTH + h, &outOfSequence);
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
    if (q.blockFailed) {
        return 1;
    }
    if (q.pending.count < q.dataShards) {
        if (!q.lossReported && !q.speculationOff && q.missingPackets > q.parityShards && isRfiUsable()) {
            reportUnrecoverableFrame(q.currentFrame, true);
            q.lossReported = true;
        }
        return 1;
    }
    if (q.lossReported && !q.speculationOff) {
        q.speculationOff = true;
        q.lastOutOfSequenceUs = q.pending.head->presentationTimeUs;
        coreLog("Leaving speculative RFI mode due to incorrect loss prediction of frame %u\n",
                q.currentFrame);
    }
    if (q.pendingData == q.dataShards) {
        return 0;
    }
    if (hostGeneration() < 5) {
        coreLog("FEC recovery not supported on Gen %d servers\n", hostGeneration());
        return 1;
    }
    // Beyond the coder's limit: no coder can be had for the block. Its missing data shards may still
    // arrive late, and the block complete then; nothing is allocated meanwhile.
    if (q.dataShards + q.parityShards > RTP_VIDEO_MAX_REBUILT_BLOCK_SHARDS) {
        return -3;
    }
    int result = rebuildMissingShards();
    // More shards would only rebuild the same data: the block waits for the next one to begin.
    q.blockFailed = result == -1;
    return result;
}

// Moves the block's data packets to the completed list in sequence order and frees its parity packets.
void moveDataPacketsInOrder() {
    for (uint32_t i = 0; i < q.dataShards; ++i) {
        if (VIDEO_PACKET* data = q.slots[i]) {
            data->receiveTimeUs = q.blockStartTimeUs;
            q.completed[q.completedCount++] = data;
        }
    }
    VIDEO_PACKET* parity = nullptr;
    for (uint32_t i = q.dataShards; i < q.dataShards + q.parityShards; ++i) {
        if (VIDEO_PACKET* held = q.slots[i]) {
            held->next = parity;
            parity = held;
        }
    }
    q.pending = {};
    q.pendingData = 0;
    releaseVideoPacketChain(parity);
}

void fetchRecord(const VIDEO_PACKET* packet) {
    __builtin_prefetch(packet);
    __builtin_prefetch(reinterpret_cast<const char*>(packet) + 64);
}

void deliverCompletedFrame() {
    const uint32_t count = q.completedCount;
    q.completedCount = 0;
    // The packets arrived up to a frame ago: their records, then their headers, are fetched a few packets
    // ahead of the one being handed on.
    constexpr uint32_t kRecordsAhead = 4;
    constexpr uint32_t kHeadersAhead = 2;
    for (uint32_t i = 0; i < count && i < kRecordsAhead; ++i) {
        fetchRecord(q.completed[i]);
    }
    for (uint32_t i = 0; i < count && i < kHeadersAhead; ++i) {
        __builtin_prefetch(q.completed[i]->data);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (i + kRecordsAhead < count) {
            fetchRecord(q.completed[i + kRecordsAhead]);
        }
        if (i + kHeadersAhead < count) {
            __builtin_prefetch(q.completed[i + kHeadersAhead]->data);
        }
        VIDEO_PACKET* packet = q.completed[i];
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
    if (q.lastBlock > 0) {
        coreLog("Unrecoverable frame %d (block %d of %d): %d+%d=%d received < %d needed\n", q.currentFrame,
                q.currentBlock + 1, q.lastBlock + 1, q.receivedData, q.receivedParity, q.pending.count,
                q.dataShards);
    } else {
        coreLog("Unrecoverable frame %d: %d+%d=%d received < %d needed\n", q.currentFrame, q.receivedData,
                q.receivedParity, q.pending.count, q.dataShards);
    }
}

} // namespace

void rtpPacketToHostOrder(char* packet) {
    writeU16(packet + 2, ntohs(readU16(packet + 2)));
    writeU32(packet + 4, ntohl(readU32(packet + 4)));
    writeU32(packet + 8, ntohl(readU32(packet + 8)));
}

void rtpVideoQueueInit() {
    rsFree(q.coder);
    releaseVideoPacket(q.parityStandIn);
    q = {};
    q.currentFrame = 1;
    q.multiFecCapable = hostVersionAtLeast(7, 1, 431);
    q.shardSize = static_cast<uint32_t>(connectionState.settings.packetSize) + 16;
}

void rtpVideoQueueCleanup() {
    freeBothLists();
    rsFree(q.coder);
    q.coder = nullptr;
    releaseVideoPacket(q.parityStandIn);
    q.parityStandIn = nullptr;
}

uint32_t rtpVideoQueueCurrentFrame() {
    return q.currentFrame;
}

int rtpVideoQueueAddPacket(VIDEO_PACKET* packet, uint32_t length) {
    char* data = packet->data;
    if (length < RTP_HEADER_LENGTH || length > q.shardSize) {
        return 1;
    }
    const int h = rtpHeaderLength(data);
    uint16_t sequence = readU16(data + 2);
    if (isBefore16(sequence, q.nextContiguousSequence) || length < uint32_t(h + VIDEO_HEADER_LENGTH)) {
        return 1;
    }
    char* header = data + h;
    uint32_t frame = readLe32(header + VIDEO_HEADER_FRAME_INDEX);
    if (isBefore16(static_cast<uint16_t>(frame), static_cast<uint16_t>(q.currentFrame))) {
        return 1;
    }
    if (!q.multiFecCapable) {
        header[VIDEO_HEADER_MULTI_FEC_FLAGS] = 0x10;
        header[VIDEO_HEADER_MULTI_FEC_BLOCKS] = 0;
    }

    uint8_t blocks = static_cast<uint8_t>(header[VIDEO_HEADER_MULTI_FEC_BLOCKS]);
    uint8_t block = (blocks >> 4) & 0x3;
    uint8_t lastBlock = (blocks >> 6) & 0x3;
    uint32_t fecInfo = readLe32(header + VIDEO_HEADER_FEC_INFO);
    uint32_t shardIndex = (fecInfo >> 12) & 0x3FF;
    uint32_t dataShards = fecInfo >> 22;
    uint32_t fecPercentage = (fecInfo >> 4) & 0xFF;
    if (frame == q.currentFrame && block < q.currentBlock) {
        return 1;
    }

    bool startsBlock = q.pending.count == 0 || frame != q.currentFrame || block != q.currentBlock;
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

    if (q.pending.count != 0 && startsBlock) {
        reportIncompleteBlock();
        if (q.lastBlock > 0 && frame == q.currentFrame) {
            freeBothLists();
            if (!q.lossReported) {
                reportUnrecoverableFrame(q.currentFrame, false);
            }
            q.currentFrame++;
            q.currentBlock = 0;
            q.lossReported = false;
            return 1;
        }
    }

    if (startsBlock) {
        uint8_t expectedBlock = frame == q.currentFrame ? q.currentBlock : 0;
        if (block != expectedBlock) {
            sendFrameFecStatus();
            coreLog("Unrecoverable frame %d: lost FEC blocks %d to %d\n", frame, expectedBlock + 1, block);
            freeBothLists();
            if (!q.lossReported) {
                reportUnrecoverableFrame(frame, false);
            }
            q.currentFrame = frame + 1;
            q.currentBlock = 0;
            q.lossReported = false;
            return 1;
        }

        freePendingList();
        if (frame != q.currentFrame) {
            freeCompleted();
            if (!(frame == q.currentFrame + 1 && q.lossReported)) {
                reportUnrecoverableFrame(frame - 1, false);
            }
        }
        q.currentFrame = frame;
        updateLinkQuality(frame);
        q.blockStartTimeUs = clockMicros();
        q.lowestSequence = static_cast<uint16_t>(sequence - shardIndex);
        q.nextContiguousSequence = q.lowestSequence;
        q.receivedData = 0;
        q.receivedParity = 0;
        q.receivedHighestSequence = 0;
        q.missingPackets = 0;
        q.inOrder = true;
        q.lossReported = false;
        q.blockFailed = false;
        q.dataShards = dataShards;
        q.fecPercentage = fecPercentage;
        q.parityShards = (fecPercentage * dataShards + 99) / 100;
        q.firstParitySequence = static_cast<uint16_t>(q.lowestSequence + dataShards);
        q.highestSequence = static_cast<uint16_t>(q.lowestSequence + dataShards + q.parityShards - 1);
        std::fill_n(q.slots, dataShards + q.parityShards, nullptr);
        q.currentBlock = block;
        q.lastBlock = lastBlock;
        q.totalDataShards += dataShards;
        q.totalParityShards += q.parityShards;
    }

    if (isBefore16(q.highestSequence, sequence)) {
        return 1;
    }
    bool outOfSequence;
    if (!queuePacketInFecBlock(packet, length, &outOfSequence)) {
        return 1;
    }

    if (outOfSequence) {
        q.lastOutOfSequenceUs = packet->presentationTimeUs;
        if (!q.speculationOff) {
            coreLog("Leaving speculative RFI mode after OOS video data at frame %u\n", q.currentFrame);
            q.speculationOff = true;
        }
    } else if (q.speculationOff &&
               packet->presentationTimeUs > q.lastOutOfSequenceUs + kSpeculationRecoveryUs) {
        coreLog("Entering speculative RFI mode after sequenced video data at frame %u\n", q.currentFrame);
        q.speculationOff = false;
    }

    if (q.pending.count == 1) {
        q.missingPackets += static_cast<uint16_t>(sequence - q.lowestSequence);
        q.receivedHighestSequence = sequence;
    } else if (isBefore16(q.receivedHighestSequence, sequence)) {
        q.missingPackets += static_cast<uint16_t>(sequence - q.receivedHighestSequence - 1);
        q.receivedHighestSequence = sequence;
    } else {
        q.missingPackets--;
    }
    if (packet->isParity) {
        q.receivedParity++;
    } else {
        q.receivedData++;
    }

    if (reconstructFecBlock() != 0) {
        return 0;
    }
    moveDataPacketsInOrder();
    if (q.currentBlock < q.lastBlock) {
        q.currentBlock++;
        return 0;
    }
    deliverCompletedFrame();
    q.currentFrame++;
    q.currentBlock = 0;
    return 0;
}
