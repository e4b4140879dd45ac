// The host's side of the audio wire format: turns Opus packets into the RTP datagrams the host sends.
//
// Every Opus packet becomes one data packet (payload type 97): a 12-byte RTP header (0x80, 97, sequence
// number, timestamp, SSRC, big-endian) and the payload, AES-128-CBC encrypted with PKCS#7 padding when
// asked (IV: big-endian key id + sequence number, then 12 zero bytes). The timestamp advances by the
// packet duration in ms per packet. After the fourth data packet of a block (first sequence number a
// multiple of 4) come its two FEC packets (payload type 127): the RTP header, shard index, the protected
// payload type, the block's base sequence number, base timestamp and SSRC, and the parity of the four
// payloads under the fixed audio coefficients, computed with ISA-L. Payloads of unequal size are
// zero-padded to the longest for the parity (a host that does so produces a size mismatch on purpose).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace twtesthost {

struct AudioPacketizerConfig {
    int packetDurationMs = 5;
    uint16_t firstSequenceNumber = 0;
    uint32_t firstTimestamp = 0;
    uint32_t ssrc = 0;
    bool withFec = true;
    bool encrypt = false;
    std::array<uint8_t, 16> key{};
    uint32_t keyId = 0;
};

struct AudioDatagram {
    std::vector<uint8_t> bytes;
    bool isFec = false;
    uint16_t sequenceNumber = 0; // data: its own; FEC: the block's base
    int shardIndex = 0;          // FEC only
};

// The fixed parity coefficients of the audio FEC, row by row (2 rows of 4).
extern const std::array<uint8_t, 8> kAudioParityRows;

class AudioPacketizer {
  public:
    explicit AudioPacketizer(const AudioPacketizerConfig& config);

    // The datagrams for the next Opus packet, in sending order: its data packet, followed by the block's
    // two FEC packets when it is the fourth of its block.
    // A stream that starts in the middle of a block sends no FEC for that first block.
    std::vector<AudioDatagram> add(const std::vector<uint8_t>& opus);

  private:
    std::vector<uint8_t> encryptPayload(const std::vector<uint8_t>& opus, uint16_t sequenceNumber) const;

    AudioPacketizerConfig m_config;
    uint16_t m_nextSequenceNumber;
    uint32_t m_nextTimestamp;
    std::vector<std::vector<uint8_t>> m_blockPayloads;
    uint16_t m_blockBase = 0;
    uint32_t m_blockTimestamp = 0;
};

} // namespace twtesthost
