// The video depacketizer: turns the in-order data packets of complete frames into decode units. It
// checks packet continuity, strips the host's frame header, drops access-unit delimiters and SEI units,
// splits parameter sets into entries of their own, detects IDR frames, decides when to ask the host for
// an IDR frame or for reference-frame invalidation, and delivers each frame directly to the decoder or
// through the decode-unit queue (15 units) that the VideoDec thread or a pulling renderer empties.
//
// processVideoPacket and reportUnrecoverableFrame belong to the video receive thread. The decode-unit
// operations of the public interface (StreamCore.h) may run on any thread.
#pragma once

#include "BlockingQueue.h"
#include "VideoPacket.h"

#include <cstdint>

// Capacity of the decode-unit queue.
constexpr int DECODE_UNIT_QUEUE_CAPACITY = 15;
// A unit waits in the decode-unit queue linked through a QUEUE_ENTRY built in place in its queueLink.
static_assert(sizeof(QUEUE_ENTRY) <= sizeof(VIDEO_DECODE_UNIT::queueLink) &&
                  alignof(QUEUE_ENTRY) <= alignof(decltype(VIDEO_DECODE_UNIT::queueLink)),
              "a decode unit's queueLink must hold a QUEUE_ENTRY");
// Consecutive dropped frames after which an IDR frame is requested.
constexpr int CONSECUTIVE_DROP_LIMIT = 120;

// Resets the state for a new stream (waiting for an IDR frame) and opens the decode-unit queue.
// Reads the negotiated format, the host version and the decoder's capabilities from connectionState.
// The queue lives as long as the process: before the first stream and after each one it is shut down,
// so that a renderer's calls find nothing, and never a destroyed queue.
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

// Ends every wait for a unit at once; later polls and waits return nothing. Used when the stream stops.
void shutdownDecodeUnitQueue();

// The VideoDec thread's wait: QUEUE_OK with a unit, QUEUE_WOKEN after ScInterruptDecodeUnitWait,
// QUEUE_CLOSED once the queue was shut down.
int waitForNextDecodeUnit(VIDEO_DECODE_UNIT** decodeUnit);
