#pragma once
// The sealed form of a stored credential: version byte 1, a 12-byte random nonce, the AES-256-GCM
// ciphertext and its 16-byte tag. The associated data is authenticated but not stored.

#include "SecretBytes.h"

#include <cstddef>
#include <cstdint>

constexpr uint8_t CREDENTIAL_BLOB_VERSION = 1;
constexpr size_t CREDENTIAL_NONCE_SIZE = 12;
constexpr size_t CREDENTIAL_TAG_SIZE = 16;
constexpr size_t CREDENTIAL_BLOB_OVERHEAD = 1 + CREDENTIAL_NONCE_SIZE + CREDENTIAL_TAG_SIZE;

// Seals `plain` under the 32-byte `key` with a fresh random nonce. Returns 0, EINVAL for a key of
// another size or an input too large for the cipher, or EIO when the random source or the cipher fails.
int credentialSeal(const SecretBytes& key, const uint8_t* plain, size_t plainSize, const uint8_t* associated,
                   size_t associatedSize, SecretBytes& blob);

// Opens a sealed blob. Returns 0, EINVAL for a blob too short or of another version (or a key of another
// size), EBADMSG when it does not open with this key and associated data (another key, damage).
int credentialOpen(const SecretBytes& key, const uint8_t* blob, size_t blobSize, const uint8_t* associated,
                   size_t associatedSize, SecretBytes& plain);
