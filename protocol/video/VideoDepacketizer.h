// The video depacketizer: turns the in-order data packets of complete frames into decode units. It
// checks packet continuity, strips the host's frame header, drops access-unit delimiters and SEI units,
// splits parameter sets into entries of their own, detects IDR frames, decides when to ask the host for
// an IDR frame or for reference-frame invalidation, and delivers each frame directly to the decoder or
// through the decode-unit queue (15 units) that the VideoDec thread or a pulling renderer empties.
//
// processVideoPacket and reportUnrecoverableFrame belong to the video receive thread. ScCompleteDecodeUnit
// of the public interface (StreamCore.h) may run on any thread; the other decode-unit operations belong to
// the decode-unit queue (DecodeUnitQueue.h).
#pragma once

#include "VideoPacket.h"

#include <cstdint>

// Consecutive dropped frames after which an IDR frame is requested.
constexpr int CONSECUTIVE_DROP_LIMIT = 120;

// Resets the state for a new stream (waiting for an IDR frame) and opens the decode-unit queue
// (DecodeUnitQueue.h). Reads the negotiated format, the host version and the decoder's capabilities from
// connectionState.
void depacketizerInit();
// Frees the partial frame and every unit still queued, with their buffers, and shuts the queue down.
// Harmless when repeated.
void depacketizerCleanup();

// One in-order data packet of a complete frame, with its record (lengths and times). Returns true when
// the depacketizer kept the buffer (it is now an entry of the frame being built, released with the
// decode unit), false when the caller still owns it.
bool processVideoPacket(VIDEO_PACKET* packet);

// The RTP video queue gave up on frameNumber, or predicts its loss (speculative): drops the partial frame
// and asks the host to invalidate the references up to it, unless an IDR frame is awaited anyway.
void reportUnrecoverableFrame(uint32_t frameNumber, bool speculative);
