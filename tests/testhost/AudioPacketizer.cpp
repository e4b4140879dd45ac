/*
 * Numbers, stamps and optionally encrypts Opus packets, and adds Reed-Solomon style parity
 * datagrams per block of four. Each add() call consumes one sequence number and one timestamp
 * step, builds the data datagram, then stores the payload as it went on the wire. Parity therefore
 * covers ciphertext when encryption is on. The block state (stored payloads, base number, base
 * timestamp) carries over between calls, so packets must be added in stream order. The fourth
 * stored payload triggers the parity and empties the block.
 */
#include "AudioPacketizer.h"

#include <isa-l/erasure_code.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace twtesthost {

const std::array<uint8_t, 8> kAudioParityRows = {0x77, 0x40, 0x38, 0x0E, 0xC7, 0xA7, 0x0D, 0x6C};

namespace {

constexpr uint8_t kPayloadTypeData = 97;
constexpr uint8_t kPayloadTypeFec = 127;
constexpr int kDataShards = 4;
constexpr int kParityShards = 2;

void putU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Builds the 12 bytes that open data and FEC datagrams alike: 2 fixed bytes, then 2 + 4 + 4 bytes
// written high byte first. Sequence number 0x0102 goes out as 01 02.
std::vector<uint8_t> rtpHeader(uint8_t payloadType, uint16_t sequenceNumber, uint32_t timestamp,
                               uint32_t ssrc) {
    std::vector<uint8_t> header{0x80, payloadType};
    putU16(header, sequenceNumber);
    putU32(header, timestamp);
    putU32(header, ssrc);
    return header;
}

// ISA-L's encoder over the fixed rows: parity[i] = sum_j rows[i][j]·data[j].
std::vector<std::vector<uint8_t>> isalParity(std::vector<std::vector<uint8_t>> payloads) {
    size_t size = 0;
    for (const auto& payload : payloads) {
        size = std::max(size, payload.size());
    }
    std::vector<std::vector<uint8_t>> parity(kParityShards, std::vector<uint8_t>(size));
    // With four empty payloads there is nothing to encode, so both parity shards come back empty
    // and ISA-L is not called with a zero length.
    if (size == 0) {
        return parity;
    }
    unsigned char* data[kDataShards];
    unsigned char* coding[kParityShards];
    for (int j = 0; j < kDataShards; ++j) {
        // The encoder reads the same number of bytes from each shard. Payloads of 40, 38, 40 and
        // 35 bytes are all read as 40, and both parity shards are 40 bytes long.
        payloads[j].resize(size, 0);
        data[j] = payloads[j].data();
    }
    for (int i = 0; i < kParityShards; ++i) {
        coding[i] = parity[i].data();
    }
    std::array<unsigned char, 8> rows = kAudioParityRows;
    // ISA-L expands each coefficient into a 32-byte lookup table, so 4 data and 2 parity shards
    // need 256 bytes.
    std::vector<unsigned char> tables(32 * kDataShards * kParityShards);
    ec_init_tables(kDataShards, kParityShards, rows.data(), tables.data());
    ec_encode_data(static_cast<int>(size), kDataShards, kParityShards, tables.data(), data, coding);
    return parity;
}

} // namespace

AudioPacketizer::AudioPacketizer(const AudioPacketizerConfig& config)
    : m_config(config), m_nextSequenceNumber(config.firstSequenceNumber),
      m_nextTimestamp(config.firstTimestamp) {}

std::vector<uint8_t> AudioPacketizer::encryptPayload(const std::vector<uint8_t>& opus,
                                                     uint16_t sequenceNumber) const {
    std::array<unsigned char, 16> iv{};
    // The addition is unsigned and wraps at 32 bits. Key id 0x01020304 with sequence number 5
    // gives 0x01020309, so the IV starts 01 02 03 09 and the rest stays zero.
    const uint32_t ivWord = m_config.keyId + sequenceNumber;
    iv[0] = static_cast<unsigned char>(ivWord >> 24);
    iv[1] = static_cast<unsigned char>(ivWord >> 16);
    iv[2] = static_cast<unsigned char>(ivWord >> 8);
    iv[3] = static_cast<unsigned char>(ivWord);

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so 16 spare bytes always suffice: 20 input bytes become 32, and
    // 32 become 48. The final resize cuts off what was not used.
    std::vector<uint8_t> out(opus.size() + 16);
    int written = 0;
    int finalLength = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, m_config.key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &written, opus.data(), static_cast<int>(opus.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &finalLength) != 1) {
        throw std::runtime_error("AES-128-CBC encryption failed");
    }
    out.resize(static_cast<size_t>(written + finalLength));
    return out;
}

std::vector<AudioDatagram> AudioPacketizer::add(const std::vector<uint8_t>& opus) {
    // The number wraps from 65535 to 0. Since 65536 is a multiple of 4, blocks stay aligned across
    // the wrap.
    const uint16_t sequenceNumber = m_nextSequenceNumber++;
    const uint32_t timestamp = m_nextTimestamp;
    m_nextTimestamp += static_cast<uint32_t>(m_config.packetDurationMs);

    std::vector<uint8_t> payload = m_config.encrypt ? encryptPayload(opus, sequenceNumber) : opus;
    AudioDatagram data;
    data.sequenceNumber = sequenceNumber;
    data.bytes = rtpHeader(kPayloadTypeData, sequenceNumber, timestamp, m_config.ssrc);
    data.bytes.insert(data.bytes.end(), payload.begin(), payload.end());

    std::vector<AudioDatagram> out{std::move(data)};
    if (!m_config.withFec) {
        return out;
    }
    // A block starts only where the number divides by 4. Clearing here also discards leftovers, so
    // a block never mixes payloads from two bases.
    const int index = sequenceNumber % kDataShards;
    if (index == 0) {
        m_blockPayloads.clear();
        m_blockBase = sequenceNumber;
        m_blockTimestamp = timestamp;
    }
    // The offset from the base must equal the number of payloads stored so far. A stream starting
    // at 6 sees 6 and 7 fail this test against the initial base 0, then 8 opens the first full
    // block.
    if (static_cast<uint16_t>(sequenceNumber - m_blockBase) != m_blockPayloads.size()) {
        return out; // joined in the middle of this block
    }
    // The payload can be moved only now, after its bytes were copied into the data datagram above.
    m_blockPayloads.push_back(std::move(payload));
    if (m_blockPayloads.size() < kDataShards) {
        return out;
    }
    const std::vector<std::vector<uint8_t>> parity = isalParity(m_blockPayloads);
    for (int shard = 0; shard < kParityShards; ++shard) {
        AudioDatagram fec;
        fec.isFec = true;
        fec.sequenceNumber = m_blockBase;
        fec.shardIndex = shard;
        // The RTP sequence number differs per shard, while the base in the FEC header does not.
        // For base 8 the two packets carry 8 and 9 in the RTP header and 8 in both FEC headers.
        // Parity begins at byte 24, after 12 RTP and 12 FEC header bytes.
        fec.bytes = rtpHeader(kPayloadTypeFec, static_cast<uint16_t>(m_blockBase + shard), m_blockTimestamp,
                              m_config.ssrc);
        fec.bytes.push_back(static_cast<uint8_t>(shard));
        fec.bytes.push_back(kPayloadTypeData);
        putU16(fec.bytes, m_blockBase);
        putU32(fec.bytes, m_blockTimestamp);
        putU32(fec.bytes, m_config.ssrc);
        fec.bytes.insert(fec.bytes.end(), parity[shard].begin(), parity[shard].end());
        out.push_back(std::move(fec));
    }
    m_blockPayloads.clear();
    return out;
}

} // namespace twtesthost
