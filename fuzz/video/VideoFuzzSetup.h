// What both video fuzz targets share: the connection state of one of a few hosts, picked by the input's
// first bytes, the video stream's set-up, and a decoder that reads every byte of what it is given.
#pragma once

#include "StreamCore.h"

#include <cstddef>
#include <cstdint>

// Byte 0: bits 0-1 the codec (H.264, HEVC, AV1, H.264), bits 2-4 the host version, bit 5 reference-frame
// invalidation usable, bit 6 direct submit. Byte 1: the packet size, 64 + 16 * (byte % 90).
// Returns false when the stream could not be set up.
bool setUpVideoFuzzStream(uint8_t setup, uint8_t packetSizeByte);

// A record of the input after its two set-up bytes: an operation byte, a big-endian u16 length, and
// that many bytes.
struct VideoFuzzRecord {
    uint8_t operation;
    const uint8_t* bytes;
    size_t length;
};
// Reads the record at *at and moves *at past it; false when no whole record is left.
bool nextVideoFuzzRecord(const uint8_t* data, size_t size, size_t* at, VideoFuzzRecord* record);
void tearDownVideoFuzzStream();

// Takes every queued unit, checks it and completes it with the status the selector picks.
void drainDecodeUnits(uint8_t statusSelector);

// The status the decoder's submitDecodeUnit returns in direct-submit mode.
void setDirectSubmitStatus(uint8_t statusSelector);
