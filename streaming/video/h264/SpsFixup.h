#pragma once

// Lays a decode unit's buffers end to end for the decoder, rewriting every H.264 SPS under the fix-up
// so that it declares one reference frame and a decoded picture buffer of one frame.
#include "StreamCore.h"

#include <cstddef>
#include <cstdint>

namespace SpsFixup {

// An SPS grows by at most this much when it is rewritten.
constexpr size_t kRewriteGrowth = 16;

// The bytes the unit's buffers take in the decode buffer: their lengths, plus kRewriteGrowth for each
// SPS entry when useSpsFixup is on.
size_t reserveFor(const FRAME_BUFFER_ENTRY* bufferList, bool useSpsFixup);

// Appends the entry at *offset in buffer (capacity bytes) and advances *offset. Under useSpsFixup an SPS
// entry becomes its start code and the rewritten unit; one without a start code, one that does not parse
// or rewrite, or whose rewrite does not fit, is copied unchanged. Returns false, writing nothing, when
// the entry does not fit even unchanged. Nothing is ever written outside the buffer's capacity.
bool writeEntry(const FRAME_BUFFER_ENTRY* entry, bool useSpsFixup, uint8_t* buffer, size_t capacity,
                size_t* offset);

// The SPS rewrite itself: the SPS NAL unit of the entry (with its start code) rewritten into out; returns
// the bytes written (start code included), or 0 when the entry is to be copied unchanged.
size_t rewriteSps(const uint8_t* entry, int length, uint8_t* out, size_t room);

} // namespace SpsFixup
