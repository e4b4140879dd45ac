// The decode-unit queue: completed frames wait in it (15 units at most) until the VideoDec thread or a
// pulling renderer takes them (the public ScPollNextDecodeUnit, ScWaitForNextDecodeUnit and
// ScInterruptDecodeUnitWait of StreamCore.h); and the pool of the units, which come back from any thread.
//
// A renderer pulls and completes units on its own thread at any time, also before the stream starts and
// after it ended: the queue lives as long as the process, open between openDecodeUnitQueue and
// closeDecodeUnitQueue and shut down otherwise, so that such calls find nothing, and never a destroyed
// queue.
#pragma once

#include "BlockingQueue.h"
#include "StreamCore.h"

// Capacity of the decode-unit queue.
constexpr int DECODE_UNIT_QUEUE_CAPACITY = 15;

// Opens the unit pool and the (empty) queue for a stream.
void openDecodeUnitQueue();
// Closes the unit pool, freeing the units it kept, and then the queue: every unit still queued is handed
// to `release`, oldest first.
void closeDecodeUnitQueue(void (*release)(VIDEO_DECODE_UNIT* unit));

// A unit (uninitialised) from the pool, or null when memory runs out. Any thread.
VIDEO_DECODE_UNIT* allocateDecodeUnit();
// Gives a unit back: kept for reuse while the pool is open and not full, else freed. Any thread.
void releaseDecodeUnit(VIDEO_DECODE_UNIT* unit);

// A unit waits in the queue linked through a QUEUE_ENTRY built in place in its queueLink.
static_assert(sizeof(QUEUE_ENTRY) <= sizeof(VIDEO_DECODE_UNIT::queueLink) &&
                  alignof(QUEUE_ENTRY) <= alignof(decltype(VIDEO_DECODE_UNIT::queueLink)),
              "a decode unit's queueLink must hold a QUEUE_ENTRY");

// Queues the unit through its queue link: QUEUE_OK, QUEUE_FULL, or the queue's error once it is shut
// down. Only a QUEUE_OK unit belongs to the queue.
int offerDecodeUnit(VIDEO_DECODE_UNIT* unit);
// Takes every queued unit out and hands each to `take`, oldest first.
void flushDecodeUnits(void (*take)(VIDEO_DECODE_UNIT* unit));

// Ends every wait for a unit at once; later polls and waits return nothing. Used when the stream stops.
void shutdownDecodeUnitQueue();

// The VideoDec thread's wait: QUEUE_OK with a unit, QUEUE_WOKEN after ScInterruptDecodeUnitWait,
// QUEUE_CLOSED once the queue was shut down.
int waitForNextDecodeUnit(VIDEO_DECODE_UNIT** decodeUnit);
