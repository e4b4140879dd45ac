#include "CredentialProtection.h"

#include "CredentialCipher.h"
#include "CredentialKeyFile.h"

#include <cerrno>

int credentialProtect(const std::string& keyDirectory, const uint8_t* plain, size_t plainSize,
                      const uint8_t* associated, size_t associatedSize, SecretBytes& blob) {
    blob.wipe();
    SecretBytes key;
    const int error = credentialKeyLoadOrCreate(keyDirectory, key);
    if (error != 0) {
        return error;
    }
    return credentialSeal(key, plain, plainSize, associated, associatedSize, blob);
}

int credentialUnprotect(const std::string& keyDirectory, const uint8_t* blob, size_t blobSize,
                        const uint8_t* associated, size_t associatedSize, SecretBytes& plain) {
    plain.wipe();
    if (blobSize < CREDENTIAL_BLOB_OVERHEAD || blob[0] != CREDENTIAL_BLOB_VERSION) {
        return EINVAL;
    }
    SecretBytes key;
    const int error = credentialKeyLoad(keyDirectory, key);
    if (error == ENOENT) {
        return EBADMSG;
    }
    if (error != 0) {
        return error;
    }
    return credentialOpen(key, blob, blobSize, associated, associatedSize, plain);
}
