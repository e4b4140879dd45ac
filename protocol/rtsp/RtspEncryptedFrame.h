// The framing of encrypted RTSP over TCP. A frame is, big-endian: u32 0x80000000 | plaintext length,
// u32 sequence number, the 16-byte AES-128-GCM tag, then the ciphertext (as long as the plaintext).
// The 12-byte IV is the sequence number (little-endian), six zero bytes, and "CR" for the client's
// requests or "HR" for the host's responses.
#pragma once

#include "Crypto.h"

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr size_t RTSP_ENCRYPTED_HEADER_LENGTH = 24;
constexpr uint32_t RTSP_ENCRYPTED_FLAG = 0x80000000u;

// Encrypts a serialized request into one newly allocated frame (24 + length bytes) with the given
// sequence number; the context is keyed with the 16-byte key on first use. Returns false, leaving the
// outputs untouched, on a cipher or allocation failure or a plaintext too long for the length field.
bool sealRtspRequestFrame(CIPHER_CONTEXT* context, const uint8_t* key, uint32_t sequenceNumber,
                          const char* plaintext, size_t length, std::unique_ptr<char[]>* frame,
                          size_t* frameLength);

// Checks and decrypts one response frame of exactly `length` bytes into a newly allocated plaintext.
// Returns false after logging, leaving the outputs untouched, when the frame is 24 bytes or less, lacks
// the encrypted flag, is shorter or longer than its length field says, fails the tag check, or the
// plaintext cannot be allocated.
bool openRtspResponseFrame(CIPHER_CONTEXT* context, const uint8_t* key, const char* frame, size_t length,
                           std::unique_ptr<char[]>* plaintext, size_t* plaintextLength);
