// The RTP video queue: groups the host's video packets into the FEC blocks of each frame, rebuilds
// missing data shards from the parity shards with the Reed-Solomon coder, and hands the data packets of
// each complete frame, in sequence order, to the depacketizer. Used by the video receive thread only;
// the state is process-wide (one stream).
//
// An RTP video packet is the 12-byte RTP header (4 more extension bytes when bit 0x10 of byte 0 is set),
// the 16-byte VIDEO_PACKET_HEADER (little-endian) and the payload. Packets given to the queue carry the
// RTP sequence number, timestamp and SSRC in host byte order (rtpPacketToHostOrder).
#pragma once

#include "VideoPacket.h"

#include <cstdint>

constexpr int RTP_HEADER_LENGTH = 12;
constexpr int RTP_EXTENSION_LENGTH = 4;
constexpr uint8_t RTP_FLAG_EXTENSION = 0x10;

// The VIDEO_PACKET_HEADER that follows the RTP header: its length and the offsets of its fields.
constexpr int VIDEO_PACKET_HEADER_LENGTH = 16;
constexpr int VIDEO_PACKET_HEADER_STREAM_PACKET_INDEX = 0; // u32; the index is its upper 24 bits
constexpr int VIDEO_PACKET_HEADER_FRAME_INDEX = 4;         // u32
constexpr int VIDEO_PACKET_HEADER_FLAGS = 8;
constexpr int VIDEO_PACKET_HEADER_EXTRA_FLAGS = 9;
constexpr int VIDEO_PACKET_HEADER_MULTI_FEC_FLAGS = 10;
constexpr int VIDEO_PACKET_HEADER_MULTI_FEC_BLOCKS = 11; // bits 4-5 block index, bits 6-7 last block index
constexpr int VIDEO_PACKET_HEADER_FEC_INFO = 12; // u32: bits 4-11 percentage, 12-21 shard, 22-31 data shards

// Video packet header flags.
constexpr uint8_t VIDEO_FLAG_CONTAINS_PIC_DATA = 0x01;
constexpr uint8_t VIDEO_FLAG_EOF = 0x02;
constexpr uint8_t VIDEO_FLAG_SOF = 0x04;

// The FEC info counts a block's data shards in 10 bits, and numbers its shards, data and parity, in 10
// bits too: a block has at most 1023 data shards and at most 1024 shards in all.
constexpr int RTP_VIDEO_MAX_DATA_SHARDS = 1023;
constexpr int RTP_VIDEO_MAX_BLOCK_SHARDS = 1024;
// The most data packets one frame may have: 4 blocks (two bits of block index) of 1023 data shards.
constexpr int RTP_VIDEO_MAX_FRAME_PACKETS = 4 * RTP_VIDEO_MAX_DATA_SHARDS;
// The most shards of a block whose missing data shards can be rebuilt: the coder works over GF(2^8).
// A larger block completes only when all its data shards arrive.
constexpr int RTP_VIDEO_MAX_REBUILT_BLOCK_SHARDS = 255;

// The length of the RTP header of the packet, extension included: 12 or 16.
inline int rtpHeaderLength(const char* packet) {
    return (static_cast<uint8_t>(packet[0]) & RTP_FLAG_EXTENSION) ? RTP_HEADER_LENGTH + RTP_EXTENSION_LENGTH
                                                                  : RTP_HEADER_LENGTH;
}

// Converts the sequence number, timestamp and SSRC of a received RTP packet (at least 12 bytes) from
// network to host byte order in place.
void rtpPacketToHostOrder(char* packet);

// Resets the queue for a new stream: currentFrame 1, one block per frame for hosts older than 7.1.431,
// shards of packetSize + 16 bytes (connectionState).
void rtpVideoQueueInit();
// Frees every packet the queue still holds, and the cached coder.
void rtpVideoQueueCleanup();

// The frame the queue is assembling.
uint32_t rtpVideoQueueCurrentFrame();

// Offers one received packet of `length` bytes, held in `packet` (length at most the buffer's capacity).
// Returns 0 when the queue kept it (the buffer now belongs to the queue and travels on to the
// depacketizer), 1 when it refused it (stale, duplicate, malformed, or outside its block): the caller
// still owns the buffer and may reuse it.
int rtpVideoQueueAddPacket(VIDEO_PACKET* packet, uint32_t length);
