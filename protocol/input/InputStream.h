// The input stream: keyboard, mouse, scroll, text, pen, touch and controller input from the client to the
// host. The ScQueue* calls (StreamCore.h) build one packet each in a pooled entry and put it on a bounded
// queue; the "InputSend" thread merges what is still waiting, paces mouse and pen motion, encrypts for
// hosts older than 7.1.431 and sends: over its own TCP connection below generation 5, else as input-data
// messages of the control stream. All state is process-wide (one connection at a time).
#pragma once

#include <cstdint>

// TCP port of the input connection of hosts below generation 5.
constexpr uint16_t INPUT_STREAM_TCP_PORT = 35043;
// Bound of the input queue and of the free list of entries.
constexpr int INPUT_QUEUE_CAPACITY = 150;

// Stage 7: prepares the queue, the free list, the cipher and the coalescing state for the host version
// and the session key of connectionState. Returns 0, or -1 when a queue, the lock or the cipher context
// cannot be made (nothing is left allocated then).
int inputStreamInit();
// Undoes inputStreamInit: frees every entry still queued or pooled, the cipher context and the lock.
void inputStreamCleanup();

// Stage 11: below generation 5 connects to the host's input port (10-second time-out that an interrupt
// ends early with 10004, TCP_NODELAY);
// starts "InputSend"; queues the start packet for hosts of version 7.1.0 and newer; from then on the
// queueing calls are accepted. Returns 0, the socket error (or -1) of a failed connect, or -1; a failed
// start has undone itself.
int inputStreamStart();
// Refuses further queueing calls and waits for those already running, sends what is still queued, joins
// "InputSend" and closes the TCP connection. A host that takes no more input gets two seconds: then what
// is left is dropped and the TCP connection shut down under a blocked send. Only after a successful
// inputStreamStart.
void inputStreamStop();
