// The encryption that hosts older than 7.1.431 expect of each input packet, and the framing of the
// result. One InputCipher lives as long as the input stream and is used by its sending thread only.
//
// GCM (generation 7): u32 big-endian (16 + ciphertext length), the 16-byte tag, the ciphertext. The IV
// starts as the session IV; after a message of at least 32 bytes behind its length field, the message's
// last 16 bytes are the next IV.
// CBC (older generations): u32 big-endian ciphertext length, the ciphertext. The context is keyed with
// the session IV once and then chains from message to message; each packet is padded to a multiple of
// 16 with bytes holding the pad length (none when it already is one).
#pragma once

#include "Crypto.h"

#include <cstddef>
#include <cstdint>

enum class InputCipherMode {
    Plain,
    Gcm,
    Cbc,
};

struct InputCipher {
    InputCipherMode mode;
    CIPHER_CONTEXT* context; // owned; null for Plain
    unsigned char key[16];
    unsigned char iv[16];
};

// Sets the cipher up for mode with the session key and IV. Returns 0, or -1 when no cipher context can
// be had (nothing is left allocated then).
int initInputCipher(InputCipher* cipher, InputCipherMode mode, const uint8_t key[16], const uint8_t iv[16]);
// Frees the context; the cipher may be initialised again afterwards.
void destroyInputCipher(InputCipher* cipher);

// Room a message needs for a packet of packetLength bytes in this mode.
size_t inputMessageCapacity(InputCipherMode mode, size_t packetLength);

// Encrypts one packet (Gcm or Cbc) into message, whose room is capacity bytes, and sets *messageLength.
// Returns 0, or -1 when the cipher fails, or when the room is less than inputMessageCapacity (then
// nothing is written and the chaining state is unchanged).
int encryptInputPacket(InputCipher* cipher, const uint8_t* packet, size_t packetLength, uint8_t* message,
                       size_t capacity, size_t* messageLength);
