#include "CredentialCipher.h"

#include "CredentialKeyFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

constexpr size_t MAX_CIPHER_INPUT = INT_MAX - CREDENTIAL_BLOB_OVERHEAD;

} // namespace

int credentialSeal(const SecretBytes& key, const uint8_t* plain, size_t plainSize, const uint8_t* associated,
                   size_t associatedSize, SecretBytes& blob) {
    blob.wipe();
    if (key.size() != CREDENTIAL_KEY_SIZE || plainSize > MAX_CIPHER_INPUT ||
        associatedSize > MAX_CIPHER_INPUT) {
        return EINVAL;
    }
    SecretBytes sealed(CREDENTIAL_BLOB_OVERHEAD + plainSize);
    uint8_t* nonce = sealed.data() + 1;
    uint8_t* cipherText = nonce + CREDENTIAL_NONCE_SIZE;
    uint8_t* tag = cipherText + plainSize;
    sealed.data()[0] = CREDENTIAL_BLOB_VERSION;
    if (RAND_bytes(nonce, int(CREDENTIAL_NONCE_SIZE)) != 1) {
        return EIO;
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        (associatedSize > 0 &&
         EVP_EncryptUpdate(context.get(), nullptr, &length, associated, int(associatedSize)) != 1) ||
        (plainSize > 0 &&
         EVP_EncryptUpdate(context.get(), cipherText, &length, plain, int(plainSize)) != 1) ||
        EVP_EncryptFinal_ex(context.get(), cipherText + plainSize, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(CREDENTIAL_TAG_SIZE), tag) != 1) {
        return EIO;
    }
    blob = std::move(sealed);
    return 0;
}

int credentialOpen(const SecretBytes& key, const uint8_t* blob, size_t blobSize, const uint8_t* associated,
                   size_t associatedSize, SecretBytes& plain) {
    plain.wipe();
    if (key.size() != CREDENTIAL_KEY_SIZE || blobSize < CREDENTIAL_BLOB_OVERHEAD ||
        blob[0] != CREDENTIAL_BLOB_VERSION || blobSize - CREDENTIAL_BLOB_OVERHEAD > MAX_CIPHER_INPUT ||
        associatedSize > MAX_CIPHER_INPUT) {
        return EINVAL;
    }
    const size_t textSize = blobSize - CREDENTIAL_BLOB_OVERHEAD;
    const uint8_t* nonce = blob + 1;
    const uint8_t* cipherText = nonce + CREDENTIAL_NONCE_SIZE;
    uint8_t tag[CREDENTIAL_TAG_SIZE];
    std::copy(cipherText + textSize, cipherText + textSize + CREDENTIAL_TAG_SIZE, tag);
    SecretBytes opened(textSize);
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1) {
        return EIO;
    }
    int length = 0;
    uint8_t noOutput[EVP_MAX_BLOCK_LENGTH]; // GCM writes nothing at the end
    if ((associatedSize > 0 &&
         EVP_DecryptUpdate(context.get(), nullptr, &length, associated, int(associatedSize)) != 1) ||
        (textSize > 0 &&
         EVP_DecryptUpdate(context.get(), opened.data(), &length, cipherText, int(textSize)) != 1) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(CREDENTIAL_TAG_SIZE), tag) != 1 ||
        EVP_DecryptFinal_ex(context.get(), noOutput, &length) != 1) {
        return EBADMSG;
    }
    plain = std::move(opened);
    return 0;
}
