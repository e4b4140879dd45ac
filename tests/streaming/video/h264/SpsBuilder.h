#pragma once

// SPS records and NAL units for the rewriter's tests.
#include "H264SpsRewriter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace h264test {

struct StreamDeleter {
    void operator()(H264Stream* stream) const { H264SpsRewriter::destroyStream(stream); }
};
using StreamPtr = std::unique_ptr<H264Stream, StreamDeleter>;

inline StreamPtr makeStream() {
    return StreamPtr(H264SpsRewriter::createStream());
}

// A High-profile 320x240 SPS with VUI timing and a bitstream restriction declaring 4 reference frames.
SpsRecord highProfileSps();

// The record as an SPS NAL unit behind a four-byte start code; empty when it does not fit 4096 bytes.
std::vector<uint8_t> spsUnit(const SpsRecord& sps, int nalRefIdc = 3);

// Reads an SPS NAL unit behind a start code; the read result in *result.
SpsRecord readSpsUnit(const std::vector<uint8_t>& unit, int* result);

} // namespace h264test
