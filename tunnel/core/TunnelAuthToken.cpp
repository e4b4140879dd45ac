/*
 * Builds the handshake token by hashing a fixed label and the nonce under the password, then
 * keeping half of the digest.
 */
#include "TunnelAuthToken.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace {

constexpr char AUTH_LABEL[] = "tarnet-auth-v1";

} // namespace

TunnelAuthToken makeAuthToken(const std::string& password, uint32_t nonce) {
    uint8_t message[sizeof(AUTH_LABEL) - 1 + 4];
    std::memcpy(message, AUTH_LABEL, sizeof(AUTH_LABEL) - 1);
    // After the 14 label bytes, nonce 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        message[sizeof(AUTH_LABEL) - 1 + i] = static_cast<uint8_t>(nonce >> (8 * i));
    }
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    static const uint8_t emptyKey = 0;
    const void* key = password.empty() ? static_cast<const void*>(&emptyKey) : password.data();
    HMAC(EVP_sha256(), key, static_cast<int>(password.size()), message, sizeof(message), digest,
         &digestLength);
    TunnelAuthToken token{};
    std::memcpy(token.data(), digest, token.size());
    // Wipes the stack copy, including the 16 digest bytes that the token leaves out.
    OPENSSL_cleanse(digest, sizeof(digest));
    return token;
}
