/*
 * Runs AES through a reusable EVP context whose state carries over between calls. encryptMessage
 * and decryptMessage check the arguments and the output room, then pick the GCM or CBC routine,
 * which sets up the context before it processes data. The initialized field decides whether that
 * set-up loads the key or keeps the one already there. A context therefore has to stay with one
 * algorithm, one direction and one key.
 */
#include "Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <new>

struct CIPHER_CONTEXT {
    EVP_CIPHER_CTX* ctx;
    // Zero until a key has been loaded successfully; a failed first set-up leaves it zero, so the
    // next call tries the full set-up again.
    int initialized;
};

namespace {

constexpr int AES_BLOCK = 16;

// Integer division rounds down after the addition: 17 becomes 32 / 16 * 16 = 32, while 16 stays 16
// and 0 stays 0.
int roundUpToBlock(int length) { return (length + AES_BLOCK - 1) / AES_BLOCK * AES_BLOCK; }

// Keys the context on first use; later calls only replace the IV (same key, same direction).
bool setUpGcm(CIPHER_CONTEXT* context, bool encrypt, int flags, const unsigned char* key, const unsigned char* iv,
              int ivLength) {
    auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    if (!context->initialized || (flags & CIPHER_FLAG_RESET_IV)) {
        // The order matters: the cipher must be chosen before its IV length can be set, and the
        // length must be set before the IV is read. Key and IV therefore come in a separate last
        // call.
        if (init(context->ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(context->ctx, EVP_CTRL_GCM_SET_IVLEN, ivLength, nullptr) != 1 ||
            init(context->ctx, nullptr, nullptr, key, iv) != 1) {
            return false;
        }
        context->initialized = 1;
        return true;
    }
    // Key and ivLength are ignored on this path; the IV length from the last full set-up still
    // applies.
    return init(context->ctx, nullptr, nullptr, nullptr, iv) == 1;
}

bool setUpCbc(CIPHER_CONTEXT* context, bool encrypt, int flags, const unsigned char* key, const unsigned char* iv) {
    auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    if (!context->initialized) {
        if (init(context->ctx, EVP_aes_128_cbc(), nullptr, key, iv) != 1) {
            return false;
        }
        context->initialized = 1;
        return true;
    }
    // Without this flag the iv argument is ignored and the CBC chain continues from the previous
    // call's last ciphertext block, so consecutive calls act as one stream.
    if (flags & CIPHER_FLAG_RESET_IV) {
        return init(context->ctx, nullptr, nullptr, nullptr, iv) == 1;
    }
    return true;
}

bool gcmEncrypt(CIPHER_CONTEXT* context, int flags, const unsigned char* key, const unsigned char* iv, int ivLength,
                unsigned char* tag, int tagLength, const unsigned char* in, int length, unsigned char* out,
                int* outLength) {
    int written = 0;
    int finalLength = 0;
    // The short-circuit chain fixes the order: the tag exists only after the final step, so it is
    // fetched last.
    if (!setUpGcm(context, true, flags, key, iv, ivLength) ||
        EVP_EncryptUpdate(context->ctx, out, &written, in, length) != 1 ||
        EVP_EncryptFinal_ex(context->ctx, out + written, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context->ctx, EVP_CTRL_GCM_GET_TAG, tagLength, tag) != 1) {
        return false;
    }
    *outLength = written + finalLength;
    return true;
}

bool gcmDecrypt(CIPHER_CONTEXT* context, int flags, const unsigned char* key, const unsigned char* iv, int ivLength,
                const unsigned char* tag, int tagLength, const unsigned char* in, int length, unsigned char* out,
                int* outLength) {
    int written = 0;
    int finalLength = 0;
    // The expected tag must be in place before the final step, which does the comparison.
    // Plaintext is already in out by then, so after false its contents must not be used; outLength
    // is not set.
    if (!setUpGcm(context, false, flags, key, iv, ivLength) ||
        EVP_DecryptUpdate(context->ctx, out, &written, in, length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context->ctx, EVP_CTRL_GCM_SET_TAG, tagLength, const_cast<unsigned char*>(tag)) != 1 ||
        EVP_DecryptFinal_ex(context->ctx, out + written, &finalLength) != 1) {
        return false;
    }
    *outLength = written + finalLength;
    return true;
}

bool cbcEncrypt(CIPHER_CONTEXT* context, int flags, const unsigned char* key, const unsigned char* iv,
                const unsigned char* in, int length, unsigned char* out, int* outLength) {
    if (!setUpCbc(context, true, flags, key, iv)) {
        return false;
    }
    int written = 0;
    int chunk = 0;
    int whole = length;
    if (flags & CIPHER_FLAG_PAD) {
        // With padding, only full blocks go straight from the input: length 20 gives whole = 16
        // and leaves 4 bytes for the block below.
        whole = length / AES_BLOCK * AES_BLOCK;
    }
    if (whole > 0 && EVP_EncryptUpdate(context->ctx, out, &chunk, in, whole) != 1) {
        return false;
    }
    written += chunk;
    if ((flags & CIPHER_FLAG_PAD) && whole < length) {
        // The last partial block is padded in a block of our own, so the caller's input is never written.
        unsigned char last[AES_BLOCK];
        int tail = length - whole;
        // For a tail of 4 the pad is 12, so twelve bytes of value 12 complete the block.
        unsigned char pad = static_cast<unsigned char>(AES_BLOCK - tail);
        memcpy(last, in + whole, tail);
        memset(last + tail, pad, pad);
        if (EVP_EncryptUpdate(context->ctx, out + written, &chunk, last, AES_BLOCK) != 1) {
            return false;
        }
        written += chunk;
    }
    // The library's own padding is separate from CIPHER_FLAG_PAD. If the data already ends on a
    // block boundary, this step adds a full block of sixteen bytes of value 16.
    if (flags & CIPHER_FLAG_FINISH) {
        if (EVP_EncryptFinal_ex(context->ctx, out + written, &chunk) != 1) {
            return false;
        }
        written += chunk;
    }
    *outLength = written;
    return true;
}

bool cbcDecrypt(CIPHER_CONTEXT* context, int flags, const unsigned char* key, const unsigned char* iv,
                const unsigned char* in, int length, unsigned char* out, int* outLength) {
    int written = 0;
    int chunk = 0;
    if (!setUpCbc(context, false, flags, key, iv) || EVP_DecryptUpdate(context->ctx, out, &written, in, length) != 1) {
        return false;
    }
    // With standard padding on, the update holds back the last full block, since it may contain
    // padding. 32 input bytes on a fresh context give 16 here, and the final step checks and
    // releases the rest.
    if (flags & CIPHER_FLAG_FINISH) {
        if (EVP_DecryptFinal_ex(context->ctx, out + written, &chunk) != 1) {
            return false;
        }
        written += chunk;
    }
    *outLength = written;
    return true;
}

bool usable(CIPHER_CONTEXT* context, int keyLength, int length) {
    // Both modes use a 128-bit key, hence exactly 16 bytes. EVP takes int lengths, so a negative
    // one is refused here.
    return context != nullptr && keyLength == 16 && length >= 0;
}

} // namespace

CIPHER_CONTEXT* createCipherContext() {
    CIPHER_CONTEXT* context = new (std::nothrow) CIPHER_CONTEXT;
    if (context == nullptr) {
        return nullptr;
    }
    context->ctx = EVP_CIPHER_CTX_new();
    // Either both allocations succeed or neither is kept, so a non-null context has a usable ctx.
    if (context->ctx == nullptr) {
        delete context;
        return nullptr;
    }
    context->initialized = 0;
    return context;
}

void destroyCipherContext(CIPHER_CONTEXT* context) {
    if (context == nullptr) {
        return;
    }
    EVP_CIPHER_CTX_free(context->ctx);
    delete context;
}

int cipherMaxCiphertextLength(int algorithm, int flags, int length) {
    if (algorithm == ALGORITHM_AES_GCM) {
        // GCM encrypts like a stream cipher, so output and input lengths match; the tag is stored
        // separately.
        return length;
    }
    // A block held back by an earlier call without FINISH can come out with this one.
    int bound = roundUpToBlock(length) + AES_BLOCK;
    // For 20 bytes with PAD and FINISH the bound is 32 + 16 + 16 = 64. A fresh context writes 48:
    // two data blocks and one padding block.
    if (flags & CIPHER_FLAG_FINISH) {
        bound += AES_BLOCK;
    }
    return bound;
}

int cipherMaxPlaintextLength(int algorithm, int length) {
    return algorithm == ALGORITHM_AES_GCM ? length : length + AES_BLOCK;
}

bool encryptMessage(CIPHER_CONTEXT* context, int algorithm, int flags, const unsigned char* key, int keyLength,
                    const unsigned char* iv, int ivLength, unsigned char* tag, int tagLength,
                    const unsigned char* plaintext, int length, unsigned char* ciphertext, int ciphertextCapacity,
                    int* ciphertextLength) {
    // An unknown algorithm is measured with the CBC bound here and then refused by the switch.
    if (!usable(context, keyLength, length) || ciphertextCapacity < cipherMaxCiphertextLength(algorithm, flags, length)) {
        return false;
    }
    switch (algorithm) {
    case ALGORITHM_AES_GCM:
        return gcmEncrypt(context, flags, key, iv, ivLength, tag, tagLength, plaintext, length, ciphertext,
                          ciphertextLength);
    case ALGORITHM_AES_CBC:
        return cbcEncrypt(context, flags, key, iv, plaintext, length, ciphertext, ciphertextLength);
    default:
        return false;
    }
}

bool decryptMessage(CIPHER_CONTEXT* context, int algorithm, int flags, const unsigned char* key, int keyLength,
                    const unsigned char* iv, int ivLength, const unsigned char* tag, int tagLength,
                    const unsigned char* ciphertext, int length, unsigned char* plaintext, int plaintextCapacity,
                    int* plaintextLength) {
    if (!usable(context, keyLength, length) || plaintextCapacity < cipherMaxPlaintextLength(algorithm, length)) {
        return false;
    }
    switch (algorithm) {
    case ALGORITHM_AES_GCM:
        return gcmDecrypt(context, flags, key, iv, ivLength, tag, tagLength, ciphertext, length, plaintext,
                          plaintextLength);
    case ALGORITHM_AES_CBC:
        return cbcDecrypt(context, flags, key, iv, ciphertext, length, plaintext, plaintextLength);
    default:
        return false;
    }
}

int randomBytes(unsigned char* buffer, int count) { return RAND_bytes(buffer, count); }
