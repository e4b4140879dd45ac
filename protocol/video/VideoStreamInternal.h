// The encrypted video datagram, as the video receive thread of VideoStream.cpp opens it.
#pragma once

#include <cstdint>

struct CIPHER_CONTEXT;

// An encrypted datagram starts with the 12-byte AES-GCM IV, the u32 little-endian frame number in clear
// (0: not given) and the 16-byte tag; the RTP packet follows.
constexpr int VIDEO_ENCRYPTED_HEADER_LENGTH = 32;

// Decrypts the datagram (length bytes) with the 16-byte key into plain (room plainCapacity). Returns the
// length of the RTP packet; -1 when the datagram is dropped: shorter than the header and an RTP header,
// a clear frame number before currentFrame, a failed decryption (logged), or a plaintext shorter than
// an RTP header.
int openEncryptedVideoDatagram(CIPHER_CONTEXT* context, const uint8_t* key, const uint8_t* datagram,
                               int length, char* plain, int plainCapacity, uint32_t currentFrame);
