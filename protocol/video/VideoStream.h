// The video stream: receives the host's RTP video datagrams on a UDP socket (thread "VideoRecv"),
// decrypts them when video encryption was negotiated, and feeds them to the RTP video queue; keeps the
// host's video path open with a ping datagram every 500 ms ("VideoPing"); and, unless the decoder submits
// directly or pulls, hands each decode unit to the decoder ("VideoDec"). Two watchdogs end a connection
// whose host sends nothing, or never a complete frame. State is process-wide.
#pragma once

// Stage 6: resets the queue and the depacketizer, sets the packet buffers up and creates the decryption
// context. Returns 0, or -1 when memory runs out (nothing is left allocated then).
int videoStreamInit();
// Undoes videoStreamInit: frees every packet and unit still held, and the decryption context.
void videoStreamCleanup();

// Stage 9: the decoder's setup, the socket, the decoder's start and the threads; a generation-3 host also
// gets its first-frame TCP connection, whose wait an interrupt ends with 10004. Returns 0; the setup's
// nonzero result; or the socket / thread error, after everything started here was undone (the decoder's
// stop when its start ran, then its cleanup).
int videoStreamStart(void* decoderContext, int decoderFlags);
// Stops the threads in order, closes the sockets and calls the decoder's stop and cleanup. Only after a
// successful videoStreamStart.
void videoStreamStop();

// The depacketizer completed a frame the decoder can start from: ends the no-frame watchdog.
void notifyFirstVideoFrame();

// The stream's waits. Tests may change them while no connection runs.
struct VideoStreamTimeouts {
    // A connection whose host sends no video datagram for this long is ended (SC_ERR_NO_VIDEO_TRAFFIC).
    int noTrafficMs;
    // A connection that completes no frame within this long after the first datagram is ended
    // (SC_ERR_NO_VIDEO_FRAME).
    int noFrameMs;
    // Between two ping datagrams.
    int pingIntervalMs;
    // The TCP connection that generation-3 hosts expect on port 47996.
    int firstFrameConnectSec;
};

extern VideoStreamTimeouts videoStreamTimeouts;

// The values the stream uses unless a test changed them.
const VideoStreamTimeouts& defaultVideoStreamTimeouts();
