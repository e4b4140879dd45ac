// The RTP audio queue: puts the host's audio packets back in sequence order and rebuilds lost ones from
// the host's FEC packets.
//
// The host protects every 4 consecutive data packets (payload type 97) whose first sequence number is a
// multiple of 4 with 2 parity packets (payload type 127), computed over the payloads with fixed
// Reed-Solomon coefficients. The queue keeps such blocks in base order, hands data packets on in sequence
// order, rebuilds missing ones (with their RTP headers) once 4 shards of a block are there, and gives a
// block up when it cannot be repaired in time, handing its missing packets on as lost entries. A stream
// whose FEC cannot be trusted (a misaligned block base, shards of different sizes) or a host too old for
// it gets its data packets handed on as they come, without reordering.
//
// Packets keep the RTP header exactly as it came from the wire (big-endian fields). One thread uses a
// queue; there is no lock. Memory comes from malloc and never throws: running out is reported as
// RTPQ_RET_NO_MEMORY or outOfMemory, and whatever the queue holds stays valid until its clean-up.
#pragma once

#include "BlockingQueue.h"
#include "ReedSolomon.h"

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr int RTP_AUDIO_HEADER_SIZE = 12;
// RTP header, then shard index, protected payload type, base sequence number, base timestamp, SSRC.
constexpr int AUDIO_FEC_HEADER_SIZE = 24;
constexpr uint8_t RTP_PAYLOAD_TYPE_AUDIO = 97;
constexpr uint8_t RTP_PAYLOAD_TYPE_AUDIO_FEC = 127;

constexpr int AUDIO_FEC_DATA_SHARDS = 4;
constexpr int AUDIO_FEC_PARITY_SHARDS = 2;

// The largest audio datagram the stream receives; longer ones are cut to this size.
constexpr int AUDIO_PACKET_BUFFER_SIZE = 1400;

// One audio packet on its way to the decoder: the whole RTP packet (header and payload), or a lost packet
// (length 0, nothing in packet).
struct AUDIO_PACKET_ENTRY {
    QUEUE_ENTRY link;
    uint32_t length;
    uint8_t packet[AUDIO_PACKET_BUFFER_SIZE];
};

// An uninitialised entry, or null when memory runs out.
AUDIO_PACKET_ENTRY* allocateAudioPacketEntry();
// Frees an entry of allocateAudioPacketEntry; null is ignored.
void freeAudioPacketEntry(AUDIO_PACKET_ENTRY* entry);

struct AudioPacketEntryDeleter {
    void operator()(AUDIO_PACKET_ENTRY* entry) const { freeAudioPacketEntry(entry); }
};
using AudioPacketEntryPtr = std::unique_ptr<AUDIO_PACKET_ENTRY, AudioPacketEntryDeleter>;

enum RtpAudioQueueResult {
    RTPQ_RET_DROP = 0,        // nothing to hand on now (the packet may be kept for later)
    RTPQ_RET_DELIVER_NOW = 1, // hand the packet just added on as it is
    RTPQ_RET_READY = 2,       // take packets with rtpAudioQueueNextPacket until it returns null
    RTPQ_RET_NO_MEMORY = 3,   // memory ran out: the packet was not taken
};

// One FEC block: 4 data packets (RTP header + payload) and 2 parity shards, all payloads of one size,
// held in the same allocation right after the record.
struct AudioFecBlock {
    AudioFecBlock* next; // the next newer block, or the next cached one
    uint16_t baseSequenceNumber;
    uint32_t baseTimestamp;
    uint32_t ssrc;
    uint8_t payloadType;
    uint32_t payloadSize;
    uint64_t firstPacketTimeUs;

    uint8_t* dataPackets[AUDIO_FEC_DATA_SHARDS];
    uint8_t* parityShards[AUDIO_FEC_PARITY_SHARDS];
    // One per shard, data shards first; nonzero while the shard is missing.
    uint8_t marks[AUDIO_FEC_DATA_SHARDS + AUDIO_FEC_PARITY_SHARDS];
    int dataShardsReceived;
    int parityShardsReceived;
    int nextDataIndex; // the next data packet to hand on
    bool repaired;     // all 4 data packets are present
    bool givenUp;      // hand the rest on, lost ones as lost entries
};

struct RtpAudioQueueStats {
    uint32_t packetsRecovered; // data packets rebuilt from parity
    uint32_t packetsLost;      // lost entries handed on from blocks that were given up
    uint32_t blocksGivenUp;
};

// The bytes of the one allocation that holds a block with payloads of payloadSize bytes.
size_t rtpAudioBlockAllocationSize(uint32_t payloadSize);

struct RTP_AUDIO_QUEUE {
    // Blocks still open, oldest (lowest base) first, linked through next.
    AudioFecBlock* blocks;
    // Retired blocks kept for a new block of the same payload size.
    AudioFecBlock* freeBlocks;
    int freeBlockCount; // at most 4
    // Packets handed on before any block when the stream falls back to delivery without FEC, oldest
    // first, linked through link.next and link.previous.
    AUDIO_PACKET_ENTRY* pendingHead;
    AUDIO_PACKET_ENTRY* pendingTail;
    REED_SOLOMON* coder;
    // An allocation failed: rtpAudioQueueNextPacket returned null without taking the packet it was
    // copying, or a fall-back lost packets it could not copy.
    bool outOfMemory;

    uint16_t nextSequenceNumber; // next data packet to hand on
    uint16_t nextBlockBase;      // lowest block base still accepted
    uint16_t lastOosSequenceNumber;
    bool baseKnown;     // a first packet fixed nextBlockBase
    bool synchronizing; // until the first block is retired
    bool waitMode;      // an out-of-sequence packet was seen: wait for late packets before giving up
    bool fecDisabled;

    int packetDurationMs; // 5 or 10
    // The clock of the give-up wait, in microseconds; clockMicros unless a test sets another.
    uint64_t (*nowMicros)();

    RtpAudioQueueStats stats;
};

// Prepares an empty queue for packets of packetDurationMs (5 or 10). A host without usable audio FEC
// (hostSupportsFec false: older than 7.1.415) gets direct delivery, which is logged. Returns 0, or -1
// when the coder cannot be created (the queue then holds nothing to clean up).
int rtpAudioQueueInit(RTP_AUDIO_QUEUE* queue, int packetDurationMs, bool hostSupportsFec);

// Frees every block, every pending packet and the coder; the queue may be initialised again.
void rtpAudioQueueCleanup(RTP_AUDIO_QUEUE* queue);

// Offers one datagram (RTP header first, as received). The queue copies what it keeps; the caller's
// buffer stays the caller's. DELIVER_NOW means the caller hands this very packet on now; READY means
// packets (possibly including a copy of this one) wait in rtpAudioQueueNextPacket. Malformed packets,
// duplicates and packets too late to use are dropped and logged. NO_MEMORY: a block or entry could not
// be allocated (also sets outOfMemory).
RtpAudioQueueResult rtpAudioQueueAddPacket(RTP_AUDIO_QUEUE* queue, const uint8_t* packet, uint32_t length);

// The next packet in sequence order, or null when none is ready or its entry could not be allocated
// (outOfMemory is then set and the packet stays in the queue). A lost packet comes as an entry of length
// 0. The entry belongs to the caller.
AudioPacketEntryPtr rtpAudioQueueNextPacket(RTP_AUDIO_QUEUE* queue);
