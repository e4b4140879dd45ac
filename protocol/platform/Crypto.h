// AES-128 in GCM and CBC modes and random bytes, on libcrypto's EVP interface. Each user keeps one
// context for the length of a connection: it is keyed once, later calls only change the IV.
#pragma once

#include <cstdint>

constexpr int ALGORITHM_AES_CBC = 1;
constexpr int ALGORITHM_AES_GCM = 2;

// Set a new IV on an initialised context (GCM: redo the whole set-up).
constexpr int CIPHER_FLAG_RESET_IV = 0x01;
// CBC: run the final step, which applies or removes the standard padding.
constexpr int CIPHER_FLAG_FINISH = 0x02;
// CBC encryption: pad to a multiple of 16 bytes, each pad byte holding the pad length; input that is
// already a multiple of 16 gets nothing. Padding is written to the output, never past the input.
constexpr int CIPHER_FLAG_PAD = 0x04;

struct CIPHER_CONTEXT;

CIPHER_CONTEXT* createCipherContext();
// Null is accepted.
void destroyCipherContext(CIPHER_CONTEXT* context);

// The most bytes encryptMessage can write for `length` input bytes with these flags (CBC padding and a
// block held back by an earlier call included). Output buffers of at least this size are accepted.
int cipherMaxCiphertextLength(int algorithm, int flags, int length);
// The same bound for decryptMessage: `length` for GCM, `length` + 16 for CBC.
int cipherMaxPlaintextLength(int algorithm, int length);

// Encrypts `length` bytes into `ciphertext`, whose room is `ciphertextCapacity` bytes; on success
// `*ciphertextLength` holds the bytes written. GCM writes the tag into `tag` (tagLength bytes).
// Returns false on any library failure, and when the output might not fit
// (ciphertextCapacity < cipherMaxCiphertextLength(...)), before anything is written.
bool encryptMessage(CIPHER_CONTEXT* context, int algorithm, int flags, const unsigned char* key, int keyLength,
                    const unsigned char* iv, int ivLength, unsigned char* tag, int tagLength,
                    const unsigned char* plaintext, int length, unsigned char* ciphertext, int ciphertextCapacity,
                    int* ciphertextLength);

// Decrypts `length` bytes into `plaintext` (room `plaintextCapacity`, at least cipherMaxPlaintextLength). GCM checks `tag`: a mismatch returns
// false. CBC with CIPHER_FLAG_FINISH removes standard padding; bad padding returns false.
bool decryptMessage(CIPHER_CONTEXT* context, int algorithm, int flags, const unsigned char* key, int keyLength,
                    const unsigned char* iv, int ivLength, const unsigned char* tag, int tagLength,
                    const unsigned char* ciphertext, int length, unsigned char* plaintext, int plaintextCapacity,
                    int* plaintextLength);

// Fills `buffer` with `count` cryptographically strong random bytes; returns 1 on success.
int randomBytes(unsigned char* buffer, int count);
