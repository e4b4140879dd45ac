// The control stream: the two-way message channel of the one connection. The client opens the session
// on the host with it, reports reception statistics, asks for IDR frames, reference-frame invalidation
// and long-term-reference acknowledgements, and (on newer hosts) carries the input packets. The host
// sends controller feedback, HDR mode changes and the reason why it ends the session.
//
// Hosts of generation 5 and later are reached over one ENet peer; older hosts over a send-only TCP
// connection. All state is process-wide. Every call into the control stream's ENet host is made under
// one exclusive lock that this module owns.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of one frame FEC status record (built big-endian by the video receive side).
constexpr size_t FRAME_FEC_STATUS_LENGTH = 21;

// Stage 5: prepares the state for the host version of connectionState (tables, flags, queues, lock,
// cipher contexts). The IDR request event and the reference-frame and FEC status queues live as long as
// the process and are only reset here. Returns 0, or -1 when a queue, lock or cipher context cannot be
// made (then nothing is left allocated and the queues are closed).
int controlStreamInit();
// Undoes controlStreamInit: frees every entry still queued, the cipher contexts and the lock, and closes
// the queues in place, so that ScRequestIdrFrame stays safe at any time.
void controlStreamCleanup();

// Stage 8: connects to the host (TCP below generation 5, else ENet), sends the start messages and starts
// the threads. Returns 0, or the socket error (or -1) of the failed step; a failed start has undone
// itself.
int controlStreamStart();
// Stops the threads (messages already queued for the callbacks are still delivered), disconnects the
// peer gracefully and closes the transport. Only after a successful controlStreamStart.
void controlStreamStop();

// Sends one input packet (the whole packet, its length field included) as an input-data message:
// with the given channel and ENet packet flags (1 reliable, 0 unreliable, 2 unsequenced), which only
// extended hosts honour. With moreData the transport is not flushed, so that a burst leaves together.
// Returns 0, or -1 when the message cannot be sent, also for a packet too long for the message framing
// and for generation 3 and 4 hosts, whose tables have no input-data message (their input has a
// connection of its own).
// Callable from any thread once controlStreamStart succeeded.
int sendInputPacketOnControlStream(const uint8_t* data, size_t length, uint8_t channelId,
                                   uint32_t packetFlags, bool moreData);
// Generation 5 and later: pushes out everything queued on the ENet host. Nothing for older hosts.
void flushControlStream();
// True while the ENet peer is connected and has reliable data in transit.
bool isControlStreamBusy();

// Asks the host to invalidate the reference frames firstFrame..lastFrame. Without usable RFI, or when
// 20 ranges are already waiting, an IDR frame is requested instead.
void requestInvalidateReferenceFrames(uint32_t firstFrame, uint32_t lastFrame);
// Counts a completed frame for the link quality and remembers it as the last good frame. With
// ltrAckWanted on an extended host with usable RFI, the frame's long-term reference is acknowledged.
void notifyFrameCompleted(uint32_t frameNumber, bool ltrAckWanted);
// Called by the video receive thread for each new frame number; evaluates frame loss in 3-second
// windows and calls onLinkQuality on the calling thread when the link turns poor or recovers.
void updateLinkQuality(uint32_t frameNumber);
// Queues one FRAME_FEC_STATUS_LENGTH-byte record for the host (extended hosts of version 7.1.415 or
// newer send it with the next status report). Copied; dropped silently when 8 are already waiting.
void queueFrameFecStatus(const uint8_t* record);

// The host described reference-frame invalidation and the decoder supports it for the negotiated format.
bool isRfiUsable();
// The decoder's capabilityFlags allow reference-frame invalidation for the negotiated video format.
bool decoderSupportsRfiForFormat();

// The control stream's long waits. Tests may lower them while no connection runs.
struct ControlStreamTimeouts {
    // ENet connection to the host's control port, and the TCP connect below generation 5.
    int connectMs;
    // Time-out of the connected ENet peer: the host is given up when it acknowledges nothing this long.
    uint32_t peerTimeoutLimit;
    uint32_t peerTimeoutMinimumMs;
    uint32_t peerTimeoutMaximumMs;
    // How long the stop waits for the host to acknowledge the disconnect.
    int gracefulDisconnectMs;
};

extern ControlStreamTimeouts controlStreamTimeouts;
