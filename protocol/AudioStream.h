// The audio stream: its UDP socket and the ping that keeps the host's audio path open.
#pragma once

// Stage 3: resets the stream's state; the socket is created later by startAudioPing. Returns 0.
int audioStreamInit();

// Undoes audioStreamInit and whatever startAudioPing started: stops and joins the AudioPing thread
// before the socket is closed, once. Safe whether or not startAudioPing ran or succeeded.
void audioStreamCleanup();

// Called by the RTSP handshake once the audio port is known, so that the host sees the client's audio
// address before it sends: creates the audio UDP socket, bound to the local address of the route to the
// host (port 0), and starts "AudioPing", which sends to the host's audio port every 500 ms the 16-byte
// audio ping payload followed by a big-endian u32 counter from 1, or "PING" when the host gave no
// payload. Returns 0, the socket error, or the thread error. Call at most once per audioStreamInit.
int startAudioPing();
