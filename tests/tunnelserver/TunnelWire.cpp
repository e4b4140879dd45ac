#include "TunnelWire.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <stdexcept>

namespace tunnelserver {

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

int takeFrame(std::vector<uint8_t>& buffer, size_t& readPos, Frame* frame) {
    size_t available = buffer.size() - readPos;
    if (available < HEADER_BYTES) {
        return 0;
    }
    const uint8_t* p = buffer.data() + readPos;
    uint32_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    if (length > MAX_PAYLOAD) {
        return -1;
    }
    if (available < HEADER_BYTES + length) {
        return 0;
    }
    frame->type = static_cast<uint16_t>(p[4] | (p[5] << 8));
    frame->streamId = static_cast<uint16_t>(p[6] | (p[7] << 8));
    frame->payload.assign(p + HEADER_BYTES, p + HEADER_BYTES + length);
    readPos += HEADER_BYTES + length;
    return 1;
}

std::array<uint8_t, 16> expectedToken(const std::string& password, uint32_t nonce) {
    std::string message = "tarnet-auth-v1";
    for (int i = 0; i < 4; ++i) {
        message.push_back(static_cast<char>(nonce >> (8 * i)));
    }
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t outLength = 0;
    bool ok = context != nullptr &&
              EVP_MAC_init(context, reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                           params) == 1 &&
              EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size()) == 1 &&
              EVP_MAC_final(context, out, &outLength, sizeof(out)) == 1;
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
    if (!ok || outLength < 16) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    std::array<uint8_t, 16> token{};
    std::memcpy(token.data(), out, token.size());
    return token;
}

} // namespace tunnelserver
