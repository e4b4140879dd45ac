/*
 * Cuts one frame into datagrams block by block: it builds the payload, splits it into packets,
 * spreads those over the blocks, computes each block's parity and only then seals the finished
 * packets. The sequence number and the stream packet index live in the object and run on from
 * frame to frame, so frames must be packetized in sending order. Size checks come before either
 * counter moves, and a failed encryption puts both back. A frame that can be sent yields at least
 * one datagram, which lets callers read an empty result as a refusal.
 */
#include "VideoPacketizer.h"

#include <isa-l/erasure_code.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace twtesthost {

namespace {

constexpr int kRtpHeader = 12;
constexpr int kVideoHeader = 16;
constexpr uint8_t kPayloadType = 96;
constexpr uint8_t kFiller = 0xEE;
constexpr int kMaxBlocks = 4;          // two bits of block index
constexpr int kMaxDataShards = 1023;   // ten bits of data shard count
constexpr int kMaxParityCovered = 255; // data and parity: the parity code works over GF(2^8)

void putBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void putBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (24 - 8 * i));
    }
}

void putLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// Frees the cipher context on every way out of encrypt, whichever OpenSSL call in its chain fails;
// EVP_CIPHER_CTX_free accepts the null left by a failed allocation.
struct EvpContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~EvpContext() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

VideoPacketizer::VideoPacketizer(const VideoPacketizerConfig& config)
    : m_config(config), m_nextSequenceNumber(config.firstSequenceNumber),
      m_nextStreamPacketIndex(config.firstStreamPacketIndex), m_ivRandom(config.ivSeed) {}

// Lays the output out as IV at 0, frame number at 12, tag at 16 and ciphertext at 32. GCM adds no
// padding, so a 1404-byte packet becomes 1436 bytes. The IV generator runs on from datagram to
// datagram, data and parity alike, so a given ivSeed and order of calls repeat the same IVs.
bool VideoPacketizer::encrypt(const std::vector<uint8_t>& packet, uint32_t frameNumber,
                              std::vector<uint8_t>* out) {
    out->assign(32 + packet.size(), 0);
    for (int i = 0; i < 12; ++i) {
        (*out)[i] = uint8_t(m_ivRandom());
    }
    putLe32(out->data() + 12, m_config.clearFrameNumber ? frameNumber : 0);
    EvpContext evp;
    int written = 0;
    int finalLength = 0;
    // The order matters: the cipher is chosen first, then the IV length, then key and IV, and the
    // tag can be read only after EVP_EncryptFinal_ex. The && chain stops at the first failure and
    // makes the result false.
    return evp.ctx != nullptr &&
           EVP_EncryptInit_ex(evp.ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(evp.ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
           EVP_EncryptInit_ex(evp.ctx, nullptr, nullptr, m_config.key.data(), out->data()) == 1 &&
           EVP_EncryptUpdate(evp.ctx, out->data() + 32, &written, packet.data(), int(packet.size())) == 1 &&
           EVP_EncryptFinal_ex(evp.ctx, out->data() + 32 + written, &finalLength) == 1 &&
           EVP_CIPHER_CTX_ctrl(evp.ctx, EVP_CTRL_GCM_GET_TAG, 16, out->data() + 16) == 1;
}

int VideoPacketizer::largestBlock() const {
    return std::clamp(m_config.largestBlock, 1, kMaxDataShards);
}

// The frame header travels in the first chunk and so comes off the capacity. With the defaults: 4
// blocks x 255 shards x 1376 bytes = 1403520, less 8 header bytes, leaves 1403512.
size_t VideoPacketizer::maxFrameBytes() const {
    if (chunkSize() <= 0) {
        return 0;
    }
    const size_t blocks = m_config.multiFec ? kMaxBlocks : 1;
    const size_t carried = blocks * size_t(largestBlock()) * size_t(chunkSize());
    const size_t header = size_t(m_config.headerLength);
    return carried > header ? carried - header : 0;
}

// Refusals return before any numbering changes. The check against maxFrameBytes also guarantees
// that the even split below never gives a block more than largestBlock() data shards.
std::vector<VideoDatagram> VideoPacketizer::packetize(const VideoFrame& frame, std::string* error) {
    auto refuse = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = "frame " + std::to_string(frame.frameNumber) + ": " + reason;
        }
        return std::vector<VideoDatagram>();
    };
    if (chunkSize() <= 0) {
        return refuse("packet size " + std::to_string(m_config.packetSize) +
                      " leaves no room for frame data");
    }
    if (frame.data.size() > maxFrameBytes()) {
        return refuse(
            std::to_string(frame.data.size()) + " bytes, more than the " + std::to_string(maxFrameBytes()) +
            " bytes that " + (m_config.multiFec ? "4 FEC blocks" : "one FEC block") + " of " +
            std::to_string(largestBlock()) + " packets of " + std::to_string(chunkSize()) + " bytes carry");
    }
    const int chunk = chunkSize();
    // The longest data packet: a chunk of packetSize - 16, the 16-byte video header, the 12-byte
    // RTP header and the 4 extension bytes. Without the extension a full packet is 4 bytes
    // shorter, and the parity input is padded with zeros.
    const int shardSize = m_config.packetSize + 16;
    const int h = kRtpHeader + (m_config.rtpExtension ? 4 : 0);

    std::vector<uint8_t> payload(size_t(m_config.headerLength), kFiller);
    if (m_config.headerLength >= 1) {
        payload[0] = m_config.headerForm;
    }
    if (m_config.headerLength >= 3) {
        putLe16(payload.data() + 1, m_config.hostLatency);
    }
    if (m_config.headerLength >= 4) {
        payload[3] = frame.frameType;
    }
    payload.insert(payload.end(), frame.data.begin(), frame.data.end());

    // Rounds up, and gives even an empty payload one packet. Example with the defaults: 3000 frame
    // bytes plus 8 header bytes make 3008, hence 3 packets of at most 1376.
    const int packets = std::max(1, int((payload.size() + chunk - 1) / chunk));
    if (m_config.headerLength >= 6) {
        // Counts the frame header too when there is just one packet. The 3008 bytes above leave
        // 3008 - 2 x 1376 = 256; a payload that is an exact multiple of the chunk gives a full
        // chunk, not 0.
        int lastLength = int(payload.size()) - (packets - 1) * chunk;
        if (frame.av1LastPayloadLengthOverride >= 0) {
            lastLength = frame.av1LastPayloadLengthOverride;
        }
        putLe16(payload.data() + 4, uint16_t(lastLength));
    }

    const int perBlock = std::clamp(m_config.maxDataShardsPerBlock, 1, largestBlock());
    const int blocks = m_config.multiFec ? std::min(kMaxBlocks, (packets + perBlock - 1) / perBlock) : 1;
    const uint16_t firstSequenceNumber = m_nextSequenceNumber;
    const uint32_t firstStreamPacketIndex = m_nextStreamPacketIndex;
    std::vector<VideoDatagram> out;
    int packetIndex = 0;
    for (int block = 0; block < blocks; ++block) {
        // The first packets % blocks blocks take one packet more. With 100 per block, 250 packets
        // need 3 blocks, which get 84, 83 and 83.
        const int data = packets / blocks + (block < packets % blocks ? 1 : 0);
        // A large block gives up parity so that it still fits.
        int fecPercentage = m_config.fecPercentage;
        auto parityFor = [data](int percentage) { return (percentage * data + 99) / 100; };
        // Ends at 0 percent at the latest, where parityFor gives 99 / 100 = 0. Example: 250 data
        // shards at 20 percent would need 50 parity shards; the loop goes down to 2 percent, which
        // gives 5 and exactly 255 in all. The lowered percentage is also what the FEC info
        // reports.
        while (fecPercentage > 0 && data + parityFor(fecPercentage) > kMaxParityCovered) {
            --fecPercentage;
        }
        const int parity = parityFor(fecPercentage);
        // The top two bits hold the number of blocks less one, the next two this block's index:
        // block 1 of 3 gives 2 << 6 | 1 << 4 = 0x90.
        const uint8_t blocksByte =
            m_config.multiFec ? uint8_t(((blocks - 1) << 6) | (block << 4)) : m_config.blocksByteNoise;
        const uint16_t lowest = m_nextSequenceNumber;
        // Shared by data and parity packets, so it writes only the fields that both carry in
        // clear. It leaves the extension bytes, packet index, flags and extra flags alone, because
        // in a parity shard those must stay as the parity code computed them.
        auto writeHeaders = [&](uint8_t* p, int shard) {
            p[0] = m_config.rtpExtension ? 0x90 : 0x80;
            p[1] = kPayloadType;
            putBe16(p + 2, uint16_t(lowest + shard));
            putBe32(p + 4, frame.rtpTimestamp);
            putBe32(p + 8, m_config.ssrc);
            uint8_t* v = p + h;
            putLe32(v + 4, frame.frameNumber);
            v[10] = 0x10;
            v[11] = blocksByte;
            // Shard counts on from the data shards into the parity shards. For 100 data shards,
            // shard 5 and 20 percent the value is 0x19005140.
            putLe32(v + 12, uint32_t(data) << 22 | uint32_t(shard) << 12 | uint32_t(fecPercentage) << 4);
        };

        std::vector<std::vector<uint8_t>> shards;
        for (int shard = 0; shard < data; ++shard, ++packetIndex) {
            size_t begin = size_t(packetIndex) * chunk;
            size_t end = std::min(payload.size(), begin + chunk);
            std::vector<uint8_t> packet(size_t(h + kVideoHeader) + (end - begin), 0);
            writeHeaders(packet.data(), shard);
            if (m_config.rtpExtension) {
                putBe32(packet.data() + kRtpHeader, 0xBEDE0000u | uint32_t(shard));
            }
            uint8_t* v = packet.data() + h;
            // Only data packets use up an index. The mask wraps it to 24 bits, so 0 follows
            // 0xFFFFFF on the wire.
            putLe32(v, (m_nextStreamPacketIndex++ & 0xFFFFFF) << 8);
            // A block with a single data shard is both first and last and gets 0x07.
            uint8_t flags = 0x01;
            if (shard == 0) {
                flags |= 0x04;
            }
            if (shard == data - 1) {
                flags |= 0x02;
            }
            v[8] = flags;
            v[9] = frame.extraFlags;
            std::copy(payload.begin() + long(begin), payload.begin() + long(end),
                      packet.begin() + h + kVideoHeader);
            // The parity input is cut to shardSize, so bytes that an edit adds beyond that length
            // are sent but not covered by parity.
            if (m_config.editDataPacket) {
                m_config.editDataPacket(packet, block, shard);
            }
            shards.push_back(std::move(packet));
        }

        std::vector<std::vector<uint8_t>> parityShards(size_t(parity),
                                                       std::vector<uint8_t>(size_t(shardSize), 0));
        if (parity > 0) {
            // The encoder reads shardSize bytes from every source, so it works on padded copies;
            // the packets in shards keep their own length for sending.
            std::vector<std::vector<uint8_t>> padded;
            std::vector<uint8_t*> sources;
            for (const auto& s : shards) {
                padded.emplace_back(s);
                padded.back().resize(size_t(shardSize), 0);
            }
            for (auto& s : padded) {
                sources.push_back(s.data());
            }
            std::vector<uint8_t*> targets;
            for (auto& s : parityShards) {
                targets.push_back(s.data());
            }
            std::vector<uint8_t> rows(size_t(parity) * data);
            for (int i = 0; i < parity; ++i) {
                for (int j = 0; j < data; ++j) {
                    // i is below parity and parity + j is not, so the two differ and the XOR is
                    // never 0, which has no inverse. Both stay below 255 because of the limit on
                    // data plus parity, so the cast loses nothing.
                    rows[size_t(i) * data + j] = gf_inv(uint8_t((parity + j) ^ i));
                }
            }
            std::vector<uint8_t> tables(32 * size_t(data) * parity);
            ec_init_tables(data, parity, rows.data(), tables.data());
            ec_encode_data(shardSize, data, parity, tables.data(), sources.data(), targets.data());
            // Must follow the encoding, which fills the whole shard and would overwrite these
            // headers.
            for (int i = 0; i < parity; ++i) {
                writeHeaders(parityShards[size_t(i)].data(), data + i);
            }
        }

        // Sequence numbers count from lowest and wrap at 16 bits: lowest 65530 and shard 10 give
        // 4. The packet is moved out of its shard, so the parity has to be complete by now.
        auto emit = [&](std::vector<uint8_t> packet, int shard, bool isParity) {
            VideoDatagram d;
            d.sequenceNumber = uint16_t(lowest + shard);
            d.frameNumber = frame.frameNumber;
            d.block = block;
            d.shard = shard;
            d.dataShards = data;
            d.parityShards = parity;
            d.parity = isParity;
            if (!m_config.encrypt) {
                d.bytes = std::move(packet);
            } else if (!encrypt(packet, frame.frameNumber, &d.bytes)) {
                return false;
            }
            out.push_back(std::move(d));
            return true;
        };
        bool sealed = true;
        for (int shard = 0; shard < data && sealed; ++shard) {
            sealed = emit(std::move(shards[size_t(shard)]), shard, false);
        }
        for (int i = 0; i < parity && sealed; ++i) {
            sealed = emit(std::move(parityShards[size_t(i)]), data + i, true);
        }
        if (!sealed) {
            // Earlier blocks of this frame may have advanced both counters already, so they go
            // back to their values from before the first block.
            m_nextSequenceNumber = firstSequenceNumber;
            m_nextStreamPacketIndex = firstStreamPacketIndex;
            return refuse("AES-GCM encryption failed");
        }
        // Moves only after the whole block, since writeHeaders and emit both add the shard to
        // lowest.
        m_nextSequenceNumber = uint16_t(lowest + data + parity);
    }
    return out;
}

} // namespace twtesthost
