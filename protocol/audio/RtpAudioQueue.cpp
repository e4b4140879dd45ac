#include "RtpAudioQueue.h"

#include "CoreLog.h"
#include "PlatformThreads.h"

#include <algorithm>
#include <cstring>

namespace {

// The host's parity rows for audio: parity shard i = sum over j of kParityRows[i][j]·data_j.
constexpr uint8_t kParityRows[AUDIO_FEC_PARITY_SHARDS * AUDIO_FEC_DATA_SHARDS] = {
    0x77, 0x40, 0x38, 0x0E, // parity shard 0
    0xC7, 0xA7, 0x0D, 0x6C, // parity shard 1
};

constexpr size_t kMaxFreeBlocks = 4;
// In wait mode a block with a gap is given up this long after its first packet, plus the time the
// block's own 4 packets take.
constexpr uint64_t kGiveUpSlackUs = 10000;

uint16_t readU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void writeU16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void writeU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// Sequence numbers compare on the 16-bit circle.
bool isBefore16(uint16_t a, uint16_t b) {
    return static_cast<int16_t>(static_cast<uint16_t>(a - b)) < 0;
}

uint16_t sequenceOf(const uint8_t* packet) {
    return readU16(packet + 2);
}

uint64_t giveUpWaitUs(const RTP_AUDIO_QUEUE* queue) {
    return kGiveUpSlackUs + uint64_t(AUDIO_FEC_DATA_SHARDS) * uint64_t(queue->packetDurationMs) * 1000;
}

// What a packet says about the block it belongs to.
struct BlockKey {
    uint16_t base;
    uint32_t baseTimestamp;
    uint32_t ssrc;
    uint8_t payloadType;
    uint32_t payloadSize;
};

std::unique_ptr<AudioFecBlock> takeBlock(RTP_AUDIO_QUEUE* queue, uint32_t payloadSize) {
    auto cached = std::find_if(queue->freeBlocks.begin(), queue->freeBlocks.end(),
                               [&](const auto& block) { return block->payloadSize == payloadSize; });
    std::unique_ptr<AudioFecBlock> block;
    if (cached != queue->freeBlocks.end()) {
        block = std::move(*cached);
        queue->freeBlocks.erase(cached);
    } else {
        block = std::make_unique<AudioFecBlock>();
        const size_t packetSize = RTP_AUDIO_HEADER_SIZE + payloadSize;
        block->storage = std::make_unique<uint8_t[]>(AUDIO_FEC_DATA_SHARDS * packetSize +
                                                     AUDIO_FEC_PARITY_SHARDS * size_t(payloadSize));
        uint8_t* next = block->storage.get();
        for (auto& data : block->dataPackets) {
            data = next;
            next += packetSize;
        }
        for (auto& parity : block->parityShards) {
            parity = next;
            next += payloadSize;
        }
        block->payloadSize = payloadSize;
    }
    memset(block->marks, 1, sizeof(block->marks));
    block->dataShardsReceived = 0;
    block->parityShardsReceived = 0;
    block->nextDataIndex = 0;
    block->repaired = false;
    block->givenUp = false;
    return block;
}

void retireOldestBlock(RTP_AUDIO_QUEUE* queue) {
    std::unique_ptr<AudioFecBlock> block = std::move(queue->blocks.front());
    queue->blocks.erase(queue->blocks.begin());
    queue->nextBlockBase = static_cast<uint16_t>(block->baseSequenceNumber + AUDIO_FEC_DATA_SHARDS);
    queue->synchronizing = false;
    if (queue->freeBlocks.size() < kMaxFreeBlocks) {
        queue->freeBlocks.push_back(std::move(block));
    }
}

std::unique_ptr<AUDIO_PACKET_ENTRY> copyPacket(const uint8_t* packet, uint32_t length) {
    auto entry = std::make_unique<AUDIO_PACKET_ENTRY>();
    entry->length = length;
    memcpy(entry->packet, packet, length);
    return entry;
}

// From now on data packets are handed on as they come. Packets that blocks still hold are not thrown
// away: they are handed on first, in sequence order, together with the data packet (if any) whose
// arrival showed that the FEC cannot be used.
RtpAudioQueueResult fallBackToDirectDelivery(RTP_AUDIO_QUEUE* queue, const uint8_t* trigger,
                                             uint32_t triggerLength) {
    queue->fecDisabled = true;
    std::vector<std::unique_ptr<AUDIO_PACKET_ENTRY>> held;
    for (const auto& block : queue->blocks) {
        for (int i = block->nextDataIndex; i < AUDIO_FEC_DATA_SHARDS; ++i) {
            if (block->marks[i] == 0) {
                held.push_back(copyPacket(block->dataPackets[i], RTP_AUDIO_HEADER_SIZE + block->payloadSize));
            }
        }
    }
    if (trigger != nullptr) {
        const uint16_t sequence = sequenceOf(trigger);
        const bool alreadyHeld = std::any_of(held.begin(), held.end(), [&](const auto& entry) {
            return sequenceOf(entry->packet) == sequence;
        });
        if (!alreadyHeld) {
            held.push_back(copyPacket(trigger, triggerLength));
        }
    }
    const uint16_t origin = queue->nextSequenceNumber;
    std::stable_sort(held.begin(), held.end(), [origin](const auto& a, const auto& b) {
        return static_cast<uint16_t>(sequenceOf(a->packet) - origin) <
               static_cast<uint16_t>(sequenceOf(b->packet) - origin);
    });
    for (auto& entry : held) {
        queue->pending.push_back(std::move(entry));
    }
    queue->blocks.clear();
    queue->freeBlocks.clear();
    return queue->pending.empty() ? RTPQ_RET_DROP : RTPQ_RET_READY;
}

// Reads the block fields of a data packet and follows the out-of-sequence state.
void readDataKey(RTP_AUDIO_QUEUE* queue, const uint8_t* packet, uint32_t length, BlockKey* key) {
    const uint16_t sequence = sequenceOf(packet);
    if (!queue->synchronizing && isBefore16(sequence, queue->nextBlockBase)) {
        queue->lastOosSequenceNumber = sequence;
        if (!queue->waitMode) {
            coreLog("Leaving fast audio recovery mode after OOS audio data (%u < %u)\n", sequence,
                    queue->nextBlockBase);
            queue->waitMode = true;
        }
    }
    if (queue->waitMode &&
        static_cast<uint16_t>(queue->nextBlockBase - queue->lastOosSequenceNumber) > 0x7FFF) {
        coreLog("Entering fast audio recovery mode after sequenced audio data\n");
        queue->waitMode = false;
    }
    key->base = static_cast<uint16_t>(sequence & ~3u);
    key->baseTimestamp =
        readU32(packet + 4) - uint32_t(sequence - key->base) * uint32_t(queue->packetDurationMs);
    key->ssrc = readU32(packet + 8);
    key->payloadType = packet[1];
    key->payloadSize = length - RTP_AUDIO_HEADER_SIZE;
}

// Finds (or creates) the block the packet belongs to. Null means the packet goes no further; *result
// then tells what the caller returns.
AudioFecBlock* findAudioBlock(RTP_AUDIO_QUEUE* queue, const uint8_t* packet, uint32_t length,
                              RtpAudioQueueResult* result) {
    *result = RTPQ_RET_DROP;
    const bool isData = packet[1] == RTP_PAYLOAD_TYPE_AUDIO;
    BlockKey key{};
    if (isData) {
        readDataKey(queue, packet, length, &key);
    } else if (packet[1] == RTP_PAYLOAD_TYPE_AUDIO_FEC) {
        if (length < uint32_t(AUDIO_FEC_HEADER_SIZE)) {
            coreLog("RTP audio FEC packet too small: %u\n", length);
            return nullptr;
        }
        const uint8_t shardIndex = packet[12];
        if (shardIndex >= AUDIO_FEC_PARITY_SHARDS) {
            coreLog("Too many audio FEC shards: %u\n", shardIndex);
            return nullptr;
        }
        key.payloadType = packet[13];
        key.base = readU16(packet + 14);
        key.baseTimestamp = readU32(packet + 16);
        key.ssrc = readU32(packet + 20);
        key.payloadSize = length - AUDIO_FEC_HEADER_SIZE;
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
        queue->nextBlockBase = static_cast<uint16_t>(key.base + AUDIO_FEC_DATA_SHARDS);
        queue->nextSequenceNumber = queue->nextBlockBase;
        return nullptr;
    }
    if (isBefore16(key.base, queue->nextBlockBase)) {
        return nullptr;
    }

    auto position = queue->blocks.begin();
    for (; position != queue->blocks.end(); ++position) {
        AudioFecBlock* block = position->get();
        if (block->baseSequenceNumber == key.base) {
            if (block->repaired) {
                return nullptr;
            }
            if (block->payloadSize != key.payloadSize) {
                coreLog("Audio block size mismatch (got %u, expected %u)\n", key.payloadSize,
                        block->payloadSize);
                *result = fallBackToDirectDelivery(queue, isData ? packet : nullptr, length);
                return nullptr;
            }
            return block;
        }
        if (isBefore16(key.base, block->baseSequenceNumber)) {
            break;
        }
    }
    std::unique_ptr<AudioFecBlock> block = takeBlock(queue, key.payloadSize);
    block->baseSequenceNumber = key.base;
    block->baseTimestamp = key.baseTimestamp;
    block->ssrc = key.ssrc;
    block->payloadType = key.payloadType;
    block->firstPacketTimeUs = queue->nowMicros();
    return queue->blocks.insert(position, std::move(block))->get();
}

void recoverAudioBlock(RTP_AUDIO_QUEUE* queue, AudioFecBlock* block) {
    if (block->repaired || block->dataShardsReceived + block->parityShardsReceived < AUDIO_FEC_DATA_SHARDS) {
        return;
    }
    if (block->dataShardsReceived == AUDIO_FEC_DATA_SHARDS) {
        block->repaired = true;
        return;
    }
    uint8_t* shards[AUDIO_FEC_DATA_SHARDS + AUDIO_FEC_PARITY_SHARDS];
    for (int i = 0; i < AUDIO_FEC_DATA_SHARDS; ++i) {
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
        if (block->marks[i] == 0) {
            continue;
        }
        uint8_t* header = block->dataPackets[i];
        header[0] = 0x80;
        header[1] = block->payloadType;
        writeU16(header + 2, static_cast<uint16_t>(block->baseSequenceNumber + i));
        writeU32(header + 4, block->baseTimestamp + uint32_t(i) * uint32_t(queue->packetDurationMs));
        writeU32(header + 8, block->ssrc);
        block->marks[i] = 0;
        block->dataShardsReceived++;
        queue->stats.packetsRecovered++;
    }
    block->repaired = true;
}

bool nextPacketPresent(const RTP_AUDIO_QUEUE* queue, const AudioFecBlock* block) {
    return block->marks[block->nextDataIndex] == 0 &&
           static_cast<uint16_t>(block->baseSequenceNumber + block->nextDataIndex) ==
               queue->nextSequenceNumber;
}

// Moves past a gap at the head of the queue: skips to a later oldest block, or gives the oldest block up
// once newer blocks show that its missing packets will not come (at once in fast recovery mode, after
// the give-up wait in wait mode).
void checkOldestBlock(RTP_AUDIO_QUEUE* queue) {
    AudioFecBlock* oldest = queue->blocks.front().get();
    if (oldest->givenUp || nextPacketPresent(queue, oldest)) {
        return;
    }
    if (isBefore16(queue->nextSequenceNumber, oldest->baseSequenceNumber)) {
        queue->nextSequenceNumber = oldest->baseSequenceNumber;
        queue->nextBlockBase = oldest->baseSequenceNumber;
        return;
    }
    if (queue->blocks.size() < 2) {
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
    oldest->givenUp = true;
    queue->stats.blocksGivenUp++;
}

} // namespace

int rtpAudioQueueInit(RTP_AUDIO_QUEUE* queue, int packetDurationMs, bool hostSupportsFec) {
    rtpAudioQueueCleanup(queue);
    REED_SOLOMON* coder = rsCreate(AUDIO_FEC_DATA_SHARDS, AUDIO_FEC_PARITY_SHARDS);
    if (coder == nullptr) {
        return -1;
    }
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
    queue->nowMicros = clockMicros;
    queue->stats = {};
    if (!hostSupportsFec) {
        coreLog("Audio FEC has been disabled due to an incompatibility with your host's old software.\n");
        coreLog("Audio quality may suffer on unreliable network connections due to lack of FEC!\n");
        queue->fecDisabled = true;
    }
    return 0;
}

void rtpAudioQueueCleanup(RTP_AUDIO_QUEUE* queue) {
    queue->blocks.clear();
    queue->freeBlocks.clear();
    queue->pending.clear();
    rsFree(queue->coder);
    queue->coder = nullptr;
}

RtpAudioQueueResult rtpAudioQueueAddPacket(RTP_AUDIO_QUEUE* queue, const uint8_t* packet, uint32_t length) {
    if (length < uint32_t(RTP_AUDIO_HEADER_SIZE)) {
        coreLog("RTP audio data packet too small: %u\n", length);
        return RTPQ_RET_DROP;
    }
    if (length > uint32_t(AUDIO_PACKET_BUFFER_SIZE)) {
        length = AUDIO_PACKET_BUFFER_SIZE;
    }
    if (queue->fecDisabled) {
        return packet[1] == RTP_PAYLOAD_TYPE_AUDIO ? RTPQ_RET_DELIVER_NOW : RTPQ_RET_DROP;
    }

    RtpAudioQueueResult result;
    AudioFecBlock* block = findAudioBlock(queue, packet, length, &result);
    if (block == nullptr) {
        return result;
    }

    if (packet[1] == RTP_PAYLOAD_TYPE_AUDIO) {
        const uint16_t sequence = sequenceOf(packet);
        const int index = static_cast<uint16_t>(sequence - block->baseSequenceNumber);
        if (block->marks[index] == 0) {
            return RTPQ_RET_DROP;
        }
        memcpy(block->dataPackets[index], packet, length);
        block->marks[index] = 0;
        block->dataShardsReceived++;
        if (sequence == queue->nextSequenceNumber) {
            queue->nextSequenceNumber++;
            block->nextDataIndex = index + 1;
            if (block->nextDataIndex == AUDIO_FEC_DATA_SHARDS) {
                retireOldestBlock(queue);
            }
            return RTPQ_RET_DELIVER_NOW;
        }
    } else {
        const int index = packet[12];
        if (block->marks[AUDIO_FEC_DATA_SHARDS + index] == 0) {
            return RTPQ_RET_DROP;
        }
        memcpy(block->parityShards[index], packet + AUDIO_FEC_HEADER_SIZE, block->payloadSize);
        block->marks[AUDIO_FEC_DATA_SHARDS + index] = 0;
        block->parityShardsReceived++;
    }

    recoverAudioBlock(queue, block);
    checkOldestBlock(queue);
    const AudioFecBlock* oldest = queue->blocks.front().get();
    return oldest->givenUp || nextPacketPresent(queue, oldest) ? RTPQ_RET_READY : RTPQ_RET_DROP;
}

std::unique_ptr<AUDIO_PACKET_ENTRY> rtpAudioQueueNextPacket(RTP_AUDIO_QUEUE* queue) {
    if (!queue->pending.empty()) {
        std::unique_ptr<AUDIO_PACKET_ENTRY> entry = std::move(queue->pending.front());
        queue->pending.pop_front();
        return entry;
    }
    if (queue->blocks.empty()) {
        return nullptr;
    }
    AudioFecBlock* oldest = queue->blocks.front().get();
    std::unique_ptr<AUDIO_PACKET_ENTRY> entry;
    const int index = oldest->nextDataIndex;
    if (oldest->givenUp && oldest->marks[index] != 0) {
        entry = std::make_unique<AUDIO_PACKET_ENTRY>();
        entry->length = 0;
        queue->stats.packetsLost++;
    } else if (oldest->givenUp || nextPacketPresent(queue, oldest)) {
        entry = copyPacket(oldest->dataPackets[index], RTP_AUDIO_HEADER_SIZE + oldest->payloadSize);
    } else {
        return nullptr;
    }
    queue->nextSequenceNumber = static_cast<uint16_t>(oldest->baseSequenceNumber + index + 1);
    oldest->nextDataIndex = index + 1;
    if (oldest->nextDataIndex == AUDIO_FEC_DATA_SHARDS) {
        retireOldestBlock(queue);
    }
    return entry;
}
