/*
 * Packs, authenticates and filters tunnel datagrams. One key object, keyed once per session, tags
 * outgoing datagrams in encode and recomputes the tag of incoming ones in verify.
 * checkReceivedDatagram takes a received datagram through header parsing, the session id, the tag
 * and finally the replay window of its stream id, so a window changes only for authentic data.
 * Tagging and verifying fail until setKey has succeeded.
 */
#include "TunnelDatagrams.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace {

// The fields before the tag take 1 + 1 + 2 + 4 + 4 = 12 bytes: magic, type, stream id, counter and
// session id.
constexpr size_t TAG_OFFSET = 12;
constexpr uint32_t WINDOW_BITS = 64;

void putLe16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t readLe32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

} // namespace

TunnelDatagramKey::~TunnelDatagramKey() {
    clear();
}

// The old key is dropped first, so a failure leaves the object invalid instead of still using the
// previous session's key. The caller must supply at least 32 readable bytes.
bool TunnelDatagramKey::setKey(const uint8_t* material) {
    clear();
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    // The context holds its own reference to the algorithm, so this one can be released at once;
    // freeing null does nothing.
    EVP_MAC_free(mac);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (context == nullptr || EVP_MAC_init(context, material, TUNNEL_SESSION_KEY_SIZE, params) != 1) {
        EVP_MAC_CTX_free(context);
        return false;
    }
    m_context = context;
    m_sessionId = readLe32(material);
    return true;
}

void TunnelDatagramKey::clear() {
    // Freeing the context wipes the key schedule it holds.
    EVP_MAC_CTX_free(m_context);
    m_context = nullptr;
    m_sessionId = 0;
}

bool TunnelDatagramKey::tag(uint8_t type, uint16_t streamId, uint32_t counter, const uint8_t* payload,
                            size_t length, TunnelDatagramTag* out) const {
    if (m_context == nullptr) {
        return false;
    }
    // Finalising uses up a context, so the work happens on a duplicate and the keyed one stays
    // ready for the next tag.
    EVP_MAC_CTX* copy = EVP_MAC_CTX_dup(m_context);
    uint8_t fields[7];
    fields[0] = type;
    putLe16(fields + 1, streamId);
    putLe32(fields + 3, counter);
    uint8_t digest[EVP_MAX_MD_SIZE];
    size_t digestLength = 0;
    // An empty payload skips its update, so payload may be null when length is 0.
    bool ok = copy != nullptr && EVP_MAC_update(copy, fields, sizeof(fields)) == 1 &&
              (length == 0 || EVP_MAC_update(copy, payload, length) == 1) &&
              EVP_MAC_final(copy, digest, &digestLength, sizeof(digest)) == 1 && digestLength >= out->size();
    EVP_MAC_CTX_free(copy);
    if (ok) {
        std::memcpy(out->data(), digest, out->size());
    }
    return ok;
}

bool TunnelDatagramKey::verify(const uint8_t* datagram, size_t length) const {
    TunnelDatagramHeader header;
    TunnelDatagramTag expected;
    // Parsing must come first: it ensures at least 20 bytes, without which the length subtraction
    // would wrap around and the tag would be read past the end.
    return parseTunnelDatagram(datagram, length, &header) &&
           tag(header.type, header.streamId, header.counter, datagram + TUNNEL_DATAGRAM_HEADER_SIZE,
               length - TUNNEL_DATAGRAM_HEADER_SIZE, &expected) &&
           CRYPTO_memcmp(expected.data(), datagram + TAG_OFFSET, expected.size()) == 0;
}

bool TunnelDatagramKey::encode(uint8_t type, uint16_t streamId, uint32_t counter, const uint8_t* payload,
                               size_t length, std::vector<uint8_t>* out) const {
    TunnelDatagramTag computed;
    // Tested before the resize, so a refusal leaves out untouched. The payload must not lie inside
    // out, which is resized and given its header before the payload is copied.
    if (length > TUNNEL_DATAGRAM_MAX_PAYLOAD || !tag(type, streamId, counter, payload, length, &computed)) {
        return false;
    }
    out->resize(TUNNEL_DATAGRAM_HEADER_SIZE + length);
    uint8_t* bytes = out->data();
    bytes[0] = TUNNEL_DATAGRAM_MAGIC;
    bytes[1] = type;
    putLe16(bytes + 2, streamId);
    putLe32(bytes + 4, counter);
    putLe32(bytes + 8, m_sessionId);
    std::memcpy(bytes + TAG_OFFSET, computed.data(), computed.size());
    if (length != 0) {
        std::memcpy(bytes + TUNNEL_DATAGRAM_HEADER_SIZE, payload, length);
    }
    return true;
}

bool parseTunnelDatagram(const uint8_t* datagram, size_t length, TunnelDatagramHeader* header) {
    if (length < TUNNEL_DATAGRAM_HEADER_SIZE || datagram[0] != TUNNEL_DATAGRAM_MAGIC) {
        return false;
    }
    header->type = datagram[1];
    header->streamId = static_cast<uint16_t>(datagram[2] | (datagram[3] << 8));
    header->counter = readLe32(datagram + 4);
    header->sessionId = readLe32(datagram + 8);
    return true;
}

bool replayWindowSeen(const ReplayWindow& window, uint32_t counter) {
    // The signed difference handles wraparound: with highest 0xFFFFFFFE, counter 1 is 3 ahead and
    // counts as newer, not as already seen.
    if (!window.initialized || static_cast<int32_t>(counter - window.highest) > 0) {
        return false;
    }
    uint32_t distance = window.highest - counter;
    // The distance is tested first because shifting a 64-bit value by 64 or more is undefined.
    return distance < WINDOW_BITS && (window.bitmap & (uint64_t{1} << distance)) != 0;
}

bool replayWindowAccept(ReplayWindow& window, uint32_t counter) {
    if (!window.initialized) {
        window.highest = counter;
        window.bitmap = 1;
        window.initialized = true;
        return true;
    }
    int32_t ahead = static_cast<int32_t>(counter - window.highest);
    if (ahead <= 0) {
        uint32_t distance = window.highest - counter;
        if (distance >= WINDOW_BITS || (window.bitmap & (uint64_t{1} << distance)) != 0) {
            return false;
        }
        window.bitmap |= uint64_t{1} << distance;
        return true;
    }
    window.highest = counter;
    // Shifting keeps each bit at its distance from the new highest. With highest 10 and bitmap 101
    // (10 and 8 accepted), counter 12 shifts by 2 and sets bit 0, giving 10101 for 12, 10 and 8. A
    // jump of 64 or more leaves only the new counter.
    window.bitmap = static_cast<uint32_t>(ahead) < WINDOW_BITS ? (window.bitmap << ahead) | 1 : 1;
    return true;
}

DatagramVerdict checkReceivedDatagram(const TunnelDatagramKey& key, std::map<uint16_t, ReplayWindow>& windows,
                                      const uint8_t* datagram, size_t length, TunnelDatagramHeader* header) {
    if (!parseTunnelDatagram(datagram, length, header) ||
        (header->type != TUNNEL_DATAGRAM_DATA && header->type != TUNNEL_DATAGRAM_ACK)) {
        return DatagramVerdict::Ignored;
    }
    if (!key.valid()) {
        return DatagramVerdict::NoKey;
    }
    // This cheap comparison turns away another session's datagrams before any hash is computed.
    if (header->sessionId != key.sessionId()) {
        return DatagramVerdict::WrongSession;
    }
    if (!key.verify(datagram, length)) {
        return DatagramVerdict::BadTag;
    }
    if (header->type == TUNNEL_DATAGRAM_ACK) {
        // Acknowledgements are not replay-checked: whoever could replay them can read the session key on
        // the tunnel connection as well.
        return DatagramVerdict::Ack;
    }
    ReplayWindow& window = windows[header->streamId];
    // Asking first tells a repeat from a stale counter. With highest 100, a repeated 37 is 63 back
    // and a Duplicate, while 36 is 64 back, not seen here, and ends as Refused below.
    if (replayWindowSeen(window, header->counter)) {
        return DatagramVerdict::Duplicate;
    }
    return replayWindowAccept(window, header->counter) ? DatagramVerdict::Data : DatagramVerdict::Refused;
}
