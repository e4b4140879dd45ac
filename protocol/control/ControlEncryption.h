// The encrypted control framing (ENCRYPTED_CONTROL_HEADER), used for hosts of version 7.1.431 or newer:
//
//   0  u16 LE  0x0001, the encrypted-message marker
//   2  u16 LE  length of everything after this field = payload length + 24
//   4  u32 LE  sequence number
//   8  16      AES-128-GCM tag
//   24 ...     ciphertext of {u16 LE type, u16 LE payload length, payload}
//
// No additional authenticated data. The IV comes in two forms, chosen by the host's control-encryption
// flag: 12 bytes (the sequence number LE, six zeros, "CC" from the client or "HC" from the host), or,
// without the flag, 16 bytes holding the low byte of the sequence number and zeros. The 16-byte form
// repeats every 256 messages; it is kept because the hosts that use it expect exactly this IV.
#pragma once

#include "Crypto.h"

#include <cstddef>
#include <cstdint>

constexpr uint16_t CONTROL_ENCRYPTED_MARKER = 0x0001;
constexpr size_t ENCRYPTED_CONTROL_HEADER_LENGTH = 24;
constexpr size_t CONTROL_ENCRYPTION_TAG_LENGTH = 16;
// Header plus the encrypted inner type and length.
constexpr size_t CONTROL_ENCRYPTED_OVERHEAD = ENCRYPTED_CONTROL_HEADER_LENGTH + 4;
// The length field is 16 bits wide.
constexpr size_t CONTROL_ENCRYPTED_MAX_PAYLOAD = 0xFFFF - ENCRYPTED_CONTROL_HEADER_LENGTH;
constexpr size_t CONTROL_IV_MAX_LENGTH = 16;

enum CONTROL_IV_FORM : int {
    CONTROL_IV_SEQUENCE_BYTE = 16, // 16 bytes: low byte of the sequence number, then zeros
    CONTROL_IV_TAGGED = 12,        // 12 bytes: sequence number, zeros, direction tag
};

enum CONTROL_DIRECTION : int { CONTROL_FROM_CLIENT, CONTROL_FROM_HOST };

// Writes the IV for a message and returns its length (12 or 16).
int buildControlIv(CONTROL_IV_FORM form, CONTROL_DIRECTION direction, uint32_t sequenceNumber,
                   uint8_t iv[CONTROL_IV_MAX_LENGTH]);

// Encrypts {type, payload} into out (room for length + CONTROL_ENCRYPTED_OVERHEAD) as a client message
// with the given sequence number. Returns the packet length, or -1 when the payload is longer than
// CONTROL_ENCRYPTED_MAX_PAYLOAD or the cipher fails.
int encryptControlMessage(CIPHER_CONTEXT* context, const uint8_t key[16], CONTROL_IV_FORM form,
                          uint32_t sequenceNumber, uint16_t type, const uint8_t* payload, size_t length,
                          uint8_t* out);

// The most bytes decryptControlMessage writes.
constexpr size_t CONTROL_DECRYPTED_MAX_LENGTH = 0xFFFF - (ENCRYPTED_CONTROL_HEADER_LENGTH - 4);

// Decrypts a host packet that starts with the marker and holds at least 8 bytes. On success out (room
// for min(length, CONTROL_DECRYPTED_MAX_LENGTH) bytes) receives {u16 type, payload} without the inner length
// field, and *outLength its size. The packet must hold the declared length plus 4 bytes and declare at least
// 24; a packet that fails a check or the tag is logged and false is returned. Bytes after the declared length
// are ignored.
bool decryptControlMessage(CIPHER_CONTEXT* context, const uint8_t key[16], CONTROL_IV_FORM form,
                           const uint8_t* packet, size_t length, uint8_t* out, size_t* outLength);
