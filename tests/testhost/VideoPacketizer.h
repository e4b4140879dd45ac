// The host's side of the video wire format: turns encoded frames (Annex B access units or AV1 temporal
// units) into the RTP datagrams the host sends, with forward error correction and, when asked,
// encryption.
//
// A frame's payload is the frame header (headerLength bytes: byte 0 the header form, bytes 1-2 the host
// latency, byte 3 the frame type, bytes 4-5 the AV1 last-payload length, the rest filler) followed by the
// frame's bytes, cut into chunks of packetSize - 16 bytes. The chunks are spread evenly over 1 to 4 FEC
// blocks (the blocks byte has two bits for the index), with maxDataShardsPerBlock data shards each while
// four blocks of that many suffice, and more per block for larger frames, up to largestBlock data shards.
// Parity covers at most 255 shards, data and parity together (the parity code works over GF(2^8)): a
// block whose parity would not fit carries a lower FEC percentage, down to none (always none in a block of
// 255 data shards or more). A frame that needs more than four blocks of largestBlock data shards (one
// block for hosts before 7.1.431) cannot be sent and is refused. Every data packet is a 12-byte
// RTP header (0x80 or, with the extension, 0x90 plus 4 extension bytes; payload type 96; sequence number, 90
// kHz timestamp and SSRC big-endian), the 16-byte video packet header (little-endian: stream packet index <<
// 8, frame number, flags, extra flags, multi-FEC flags 0x10, blocks byte, FEC info) and the chunk. The first
// data packet of each block carries start-of-frame, the last end-of-frame, all picture data.
//
// Each block is followed by its parity shards: (fecPercentage x data + 99) / 100 of them, computed with
// ISA-L from the Cauchy matrix P[i][j] = inv((p + j) ^ i) over the whole data packets as sent, each
// zero-padded to packetSize + 16 bytes. A parity datagram is that full-size parity shard with its own
// RTP header, frame number, multi-FEC bytes and FEC info written over it; its packet index, flags and
// extra flags keep the parity bytes, so that a receiver rebuilds them for a lost data packet.
//
// With encryption the datagram is a 12-byte AES-GCM IV, the frame number (u32 little-endian, in clear),
// the 16-byte tag and the ciphertext of the RTP packet (OpenSSL EVP, AES-128-GCM, no additional data).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace twtesthost {

struct VideoPacketizerConfig {
    int packetSize = 1392; // the client's packet size
    int fecPercentage = 20;
    int maxDataShardsPerBlock = 100;
    // The most data shards a block of a large frame grows to: 255 keeps every block within the parity
    // code's reach; up to 1023 (the FEC info's 10 bits), as a host sends frames too large for four such
    // blocks, gives the larger blocks no parity.
    int largestBlock = 255;
    bool rtpExtension = false;
    // False for hosts before 7.1.431: one block per frame, and the blocks byte is filled with
    // blocksByteNoise, which the client must ignore.
    bool multiFec = true;
    uint8_t blocksByteNoise = 0;
    int headerLength = 8; // 0, 8, 12, 24, 41 or 44
    uint8_t headerForm = 0;
    uint16_t hostLatency = 0;
    uint16_t firstSequenceNumber = 0;
    uint32_t firstStreamPacketIndex = 0;
    uint32_t ssrc = 0x12345678;
    bool encrypt = false;
    std::array<uint8_t, 16> key{};
    // Put the frame number in clear into encrypted datagrams (else 0 = not given).
    bool clearFrameNumber = true;
    uint32_t ivSeed = 1;
    // Changes each data packet (the plain RTP packet) once its headers are written and before the parity
    // is computed: for hosts that send malformed packets.
    std::function<void(std::vector<uint8_t>& packet, int block, int shard)> editDataPacket;
};

struct VideoFrame {
    std::vector<uint8_t> data;
    uint32_t frameNumber = 1;
    uint8_t frameType = 1; // 1 normal, 2 IDR, 4 / 5 first I / P frame after an invalidation
    uint8_t extraFlags = 0;
    uint32_t rtpTimestamp = 0;
    // Overrides the AV1 last-payload length that the packetizer computes (for malformed-frame tests).
    int av1LastPayloadLengthOverride = -1;
};

struct VideoDatagram {
    std::vector<uint8_t> bytes;
    uint16_t sequenceNumber = 0;
    uint32_t frameNumber = 0;
    int block = 0;
    int shard = 0; // index within the block; data shards first
    int dataShards = 0;
    int parityShards = 0; // of the block
    bool parity = false;
};

class VideoPacketizer {
  public:
    explicit VideoPacketizer(const VideoPacketizerConfig& config);

    // The datagrams of one frame, in sending order: each block's data packets, then its parity packets.
    // Empty when the frame cannot be sent (larger than maxFrameBytes, or the encryption failed), with the
    // reason in *error when error is given; nothing of the stream's numbering is used up then.
    std::vector<VideoDatagram> packetize(const VideoFrame& frame, std::string* error = nullptr);

    // The sequence number of the next datagram (a host may skip ahead).
    void setNextSequenceNumber(uint16_t next) { m_nextSequenceNumber = next; }
    // The stream packet index of the next data packet (24 bits).
    void setNextStreamPacketIndex(uint32_t next) { m_nextStreamPacketIndex = next; }

    // Bytes of frame data per packet.
    int chunkSize() const { return m_config.packetSize - 16; }
    // The largest frame (bytes of VideoFrame::data) that the blocks of one frame carry.
    size_t maxFrameBytes() const;

  private:
    // largestBlock of the configuration, within 1 to 1023.
    int largestBlock() const;
    bool encrypt(const std::vector<uint8_t>& packet, uint32_t frameNumber, std::vector<uint8_t>* out);

    VideoPacketizerConfig m_config;
    uint16_t m_nextSequenceNumber;
    uint32_t m_nextStreamPacketIndex;
    std::mt19937 m_ivRandom;
};

} // namespace twtesthost
