#pragma once
// Protection of a secret for the current user: sealing and opening with the per-user key of a directory.

#include "SecretBytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Seals `plain` with the key of `keyDirectory`, making that key first when there is none. Returns 0 or
// an errno value (see credentialKeyLoadOrCreate and credentialSeal).
int credentialProtect(const std::string& keyDirectory, const uint8_t* plain, size_t plainSize,
                      const uint8_t* associated, size_t associatedSize, SecretBytes& blob);

// Opens a sealed blob with the key of `keyDirectory`; it never makes a key. Returns 0, EINVAL for a blob
// too short or of another version, EBADMSG when it does not open (another user's or machine's key, no key
// at all, damage), or the errno of a failed key-file read.
int credentialUnprotect(const std::string& keyDirectory, const uint8_t* blob, size_t blobSize,
                        const uint8_t* associated, size_t associatedSize, SecretBytes& plain);
