// The audio stream: receives the host's Opus audio as RTP datagrams on a UDP socket ("AudioRecv"),
// drops the first half second so that playback starts in step with the stream, puts the packets back in
// order and repairs losses with the RTP audio queue, decrypts them when audio encryption was negotiated,
// and hands each packet (or (null, 0) for a lost one) to the renderer's submitAudioPacket, on "AudioDec"
// or, with CAPABILITY_DIRECT_SUBMIT, on the receive thread. A ping every 500 ms ("AudioPing") keeps the
// host's audio path open. State is process-wide.
#pragma once

#include "PlatformThreads.h"

// Stage 3: the packet queue, the RTP audio queue (FEC only for hosts of 7.1.415 and newer), the
// decryption context and the key id (the first 4 bytes of sessionAesIv, big-endian); what an earlier call
// left behind is cleaned up first. The socket is created later by startAudioPing. Returns 0, or -1 when
// memory runs out (nothing is left allocated then).
int audioStreamInit();

// Undoes audioStreamInit and whatever startAudioPing started: stops and joins the AudioPing thread
// before the socket is closed, once, and frees every packet still queued. Safe whether or not
// startAudioPing ran or succeeded, and after a failed audioStreamStart.
void audioStreamCleanup();

// Called by the RTSP handshake once the audio port is known, so that the host sees the client's audio
// address before it sends: creates the audio UDP socket, bound to the local address of the route to the
// host (port 0), and starts "AudioPing", which sends to the host's audio port every 500 ms the 16-byte
// audio ping payload followed by a big-endian u32 counter from 1, or "PING" when the host gave no
// payload. Returns 0, the socket error, or the thread error. Call at most once per audioStreamInit.
int startAudioPing();

// Stage 10: the renderer's setup with the layout the session description chose (high quality or
// normal, samplesPerFrame set from the packet duration), its start, and the threads. Returns 0; the
// setup's nonzero result (nothing else is called then); or the thread error, after the renderer's stop,
// the end of the threads, AudioPing and the socket, and the renderer's cleanup.
int audioStreamStart(void* audioContext, int audioFlags);
// Stops the renderer and the threads and calls the renderer's cleanup. Only after a successful
// audioStreamStart.
void audioStreamStop();

// How the stream starts its threads; tests may replace it (and put createThread back) while no audio
// stream runs.
using AudioStreamThreadStarter = int (*)(const char* name, ThreadBody body, void* context,
                                         PLT_THREAD* thread);
extern AudioStreamThreadStarter audioStreamThreadStarter;
