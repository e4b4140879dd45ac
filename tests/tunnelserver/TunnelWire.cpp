/*
 * Builds and parses the two wire formats of the tunnel, stream frames and signed UDP datagrams,
 * and computes the HMACs behind datagram tags, path check answers and the login token. The
 * functions keep no state between calls: the caller owns the buffers, the read position and the
 * counters. Multi-byte fields are little-endian. Sending and checking a datagram go through the
 * same tag function, so a change to the signed fields affects both directions at once.
 */
#include "TunnelWire.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <stdexcept>

namespace tunnelserver {

// The length is a parameter of its own, not taken from a payload, so a header can announce bytes
// that never follow. Length 300, type 8 and stream 5 give 2c 01 00 00 08 00 05 00.
void appendHeader(std::vector<uint8_t>& out, uint32_t announcedLength, uint16_t type, uint16_t streamId) {
    const uint8_t header[HEADER_BYTES] = {static_cast<uint8_t>(announcedLength),
                                          static_cast<uint8_t>(announcedLength >> 8),
                                          static_cast<uint8_t>(announcedLength >> 16),
                                          static_cast<uint8_t>(announcedLength >> 24),
                                          static_cast<uint8_t>(type),
                                          static_cast<uint8_t>(type >> 8),
                                          static_cast<uint8_t>(streamId),
                                          static_cast<uint8_t>(streamId >> 8)};
    out.insert(out.end(), header, header + HEADER_BYTES);
}

// Does not check the length against MAX_PAYLOAD; takeFrame answers -1 to a frame above it.
void appendFrame(std::vector<uint8_t>& out, uint16_t type, uint16_t streamId, const uint8_t* payload,
                 size_t length) {
    appendHeader(out, static_cast<uint32_t>(length), type, streamId);
    if (length > 0) {
        out.insert(out.end(), payload, payload + length);
    }
}

std::vector<uint8_t> frameBytes(uint16_t type, uint16_t streamId, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    appendFrame(out, type, streamId, payload.data(), payload.size());
    return out;
}

// Returns 1 with a frame, 0 when more bytes are needed and -1 when the announced length is too
// large. Only success moves readPos and fills the frame, so after 0 the caller can append bytes
// and call again. Consumed bytes stay in the buffer; dropping them is the caller's job, and
// readPos must never exceed the buffer's size.
int takeFrame(std::vector<uint8_t>& buffer, size_t& readPos, Frame* frame) {
    size_t available = buffer.size() - readPos;
    if (available < HEADER_BYTES) {
        return 0;
    }
    const uint8_t* p = buffer.data() + readPos;
    uint32_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    // Checked before waiting for the payload, otherwise an oversized announcement would look like
    // a frame that is merely incomplete.
    if (length > MAX_PAYLOAD) {
        return -1;
    }
    // With 12 bytes announced, 19 available bytes still give 0 and 20 complete the frame.
    if (available < HEADER_BYTES + length) {
        return 0;
    }
    frame->type = static_cast<uint16_t>(p[4] | (p[5] << 8));
    frame->streamId = static_cast<uint16_t>(p[6] | (p[7] << 8));
    frame->payload.assign(p + HEADER_BYTES, p + HEADER_BYTES + length);
    readPos += HEADER_BYTES + length;
    return 1;
}

namespace {

// HMAC-SHA256 of the concatenated parts, keyed with key.
std::vector<uint8_t> hmacSha256(const uint8_t* key, size_t keyLength,
                                const std::vector<std::pair<const uint8_t*, size_t>>& parts) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    char digest[] = "SHA256";
    // Length 0 makes OpenSSL measure the digest name itself.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    static const uint8_t emptyKey = 0;
    // OpenSSL reads a null key as no key given, so an empty key is passed as a valid pointer with
    // length 0.
    bool ok =
        context != nullptr && EVP_MAC_init(context, keyLength != 0 ? key : &emptyKey, keyLength, params) == 1;
    for (const auto& part : parts) {
        // Once a step fails, ok skips the remaining ones, yet both frees below still run before
        // the throw. Empty parts are skipped because their pointer may be null.
        ok = ok && (part.second == 0 || EVP_MAC_update(context, part.first, part.second) == 1);
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t outLength = 0;
    ok = ok && EVP_MAC_final(context, out, &outLength, sizeof(out)) == 1;
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
    if (!ok) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return std::vector<uint8_t>(out, out + outLength);
}

uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

// Signs type, stream id, counter and payload, and keeps the first 8 of the digest's 32 bytes. The
// magic byte and session id are not covered; checkDatagram compares those directly.
std::array<uint8_t, 8> datagramTag(const SessionKey& key, uint8_t type, uint16_t streamId, uint32_t counter,
                                   const uint8_t* payload, size_t length) {
    const uint8_t fields[7] = {type,
                               static_cast<uint8_t>(streamId),
                               static_cast<uint8_t>(streamId >> 8),
                               static_cast<uint8_t>(counter),
                               static_cast<uint8_t>(counter >> 8),
                               static_cast<uint8_t>(counter >> 16),
                               static_cast<uint8_t>(counter >> 24)};
    std::vector<uint8_t> digest =
        hmacSha256(key.data(), key.size(), {{fields, sizeof(fields)}, {payload, length}});
    std::array<uint8_t, 8> tag{};
    std::memcpy(tag.data(), digest.data(), tag.size());
    return tag;
}

std::vector<uint8_t> datagramBytes(const SessionKey& key, uint8_t type, uint16_t streamId, uint32_t counter,
                                   const std::vector<uint8_t>& payload, bool sign) {
    // Bytes 0 to 11 are the magic, type, stream id, counter and session id, which is the first
    // four bytes of the key; the tag follows at 12, then the payload.
    std::vector<uint8_t> out = {DATAGRAM_MAGIC,
                                type,
                                static_cast<uint8_t>(streamId),
                                static_cast<uint8_t>(streamId >> 8),
                                static_cast<uint8_t>(counter),
                                static_cast<uint8_t>(counter >> 8),
                                static_cast<uint8_t>(counter >> 16),
                                static_cast<uint8_t>(counter >> 24),
                                key[0],
                                key[1],
                                key[2],
                                key[3]};
    std::array<uint8_t, 8> tag = datagramTag(key, type, streamId, counter, payload.data(), payload.size());
    if (!sign) {
        // Inverting one byte guarantees a mismatch while the rest of the datagram stays well
        // formed.
        tag[0] ^= 0xff;
    }
    out.insert(out.end(), tag.begin(), tag.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The header is filled in before the session id and tag are compared, so its values count only
// when this returns true. A repeated counter still passes; spotting duplicates is left to the
// caller.
bool checkDatagram(const SessionKey& key, const uint8_t* datagram, size_t length, DatagramHeader* header) {
    if (length < DATAGRAM_HEADER_BYTES || datagram[0] != DATAGRAM_MAGIC) {
        return false;
    }
    header->type = datagram[1];
    header->streamId = static_cast<uint16_t>(datagram[2] | (datagram[3] << 8));
    header->counter = le32(datagram + 4);
    header->sessionId = le32(datagram + 8);
    if (header->sessionId != le32(key.data())) {
        return false;
    }
    std::array<uint8_t, 8> tag =
        datagramTag(key, header->type, header->streamId, header->counter, datagram + DATAGRAM_HEADER_BYTES,
                    length - DATAGRAM_HEADER_BYTES);
    return CRYPTO_memcmp(tag.data(), datagram + 12, tag.size()) == 0;
}

// Looks at the prefix alone, so a probe of the wrong length is still recognised here and then
// refused by pathCheckAnswer.
bool isPathCheck(const uint8_t* datagram, size_t length) {
    return length >= 8 &&
           (std::memcmp(datagram, "PB4TEST?", 8) == 0 || std::memcmp(datagram, "PB6TEST?", 8) == 0);
}

// Leaves answer untouched when it returns false, which happens for a wrong length, prefix or HMAC.
bool pathCheckAnswer(const std::string& password, const uint8_t* probe, size_t length,
                     std::array<uint8_t, PATH_CHECK_BYTES>* answer) {
    if (length != PATH_CHECK_BYTES || !isPathCheck(probe, length)) {
        return false;
    }
    const auto* key = reinterpret_cast<const uint8_t*>(password.data());
    std::vector<uint8_t> mac = hmacSha256(key, password.size(), {{probe, PATH_CHECK_HEAD_BYTES}});
    // The HMAC is cut to the bytes that remain after the head, both here and in the answer.
    if (CRYPTO_memcmp(mac.data(), probe + PATH_CHECK_HEAD_BYTES, PATH_CHECK_BYTES - PATH_CHECK_HEAD_BYTES) !=
        0) {
        return false;
    }
    // The answer repeats the probe's head with its eighth byte changed, so PB4TEST? becomes
    // PB4TEST!. The HMAC must be computed after that change, since it covers the new head.
    std::memcpy(answer->data(), probe, PATH_CHECK_HEAD_BYTES);
    (*answer)[7] = '!';
    mac = hmacSha256(key, password.size(), {{answer->data(), PATH_CHECK_HEAD_BYTES}});
    std::memcpy(answer->data() + PATH_CHECK_HEAD_BYTES, mac.data(), PATH_CHECK_BYTES - PATH_CHECK_HEAD_BYTES);
    return true;
}

// The token is the first 16 bytes of the HMAC over the 14 label characters and the 4 nonce bytes,
// low byte first: nonce 0x01020304 adds 04 03 02 01.
std::array<uint8_t, 16> expectedToken(const std::string& password, uint32_t nonce) {
    std::string message = "tarnet-auth-v1";
    for (int i = 0; i < 4; ++i) {
        message.push_back(static_cast<char>(nonce >> (8 * i)));
    }
    std::vector<uint8_t> digest =
        hmacSha256(reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                   {{reinterpret_cast<const uint8_t*>(message.data()), message.size()}});
    std::array<uint8_t, 16> token{};
    std::memcpy(token.data(), digest.data(), token.size());
    return token;
}

} // namespace tunnelserver
