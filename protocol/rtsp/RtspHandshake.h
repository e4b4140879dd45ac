// Stage 4 of the connection: the RTSP handshake with the host's streaming service.
#pragma once

struct SERVER_INFORMATION;

// Negotiates the stream: OPTIONS, DESCRIBE (the host's description: video format, RFI support, feature
// and encryption flags, Opus layouts), SETUP of the audio, video and (generation 5 on) control streams
// (ports, ping payloads, control connect data; the audio ping starts once the audio port is known),
// ANNOUNCE of the client's session description, and PLAY, with the variants of the host's generation
// and version. Runs over TCP, encrypted TCP ("rtspenc://" in rtspUrl) or ENet (generations 5 to 7
// below patch 404). Everything learned goes to connectionState. Reads serverInfo only during the call.
// Returns 0; -1 for a transport, parse or allocation failure without a socket error, or an interrupted
// connection; the transport's socket error; the host's status code when a response is not 200; or the
// negative result of the Opus layout parse. Leaves no transport open whatever the outcome; the audio
// ping, once started, is stopped by audioStreamCleanup.
int performRtspHandshake(SERVER_INFORMATION* serverInfo);
