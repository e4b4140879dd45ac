// The transports of the RTSP handshake: plain TCP (one connection per request, read until the host
// closes), encrypted TCP (each direction one encrypted frame) and RTSP over ENet (the request's header
// block and payload as two reliable packets on channel 0).
#pragma once

#include "RtspMessage.h"

struct CIPHER_CONTEXT;
struct ENET_HOST;
struct ENET_PEER;

// The longest response any transport accepts.
constexpr int RTSP_MAX_RESPONSE_LENGTH = 1048576;

// Waits of the transports. Tests may shorten them while no handshake runs.
struct RtspTimeouts {
    int connectRetryDelayMs; // pause before a refused TCP connection is tried again
    int responseWaitMs;      // each wait for response data
    int enetConnectWaitMs;   // the ENet connection to the host's RTSP port
};
extern RtspTimeouts rtspTimeouts;
// 500, 15000 and 10000 ms.
const RtspTimeouts& defaultRtspTimeouts();

// Opens the transport for one handshake: over ENet (useEnet) connects to the host's RTSP port;
// with useEncryption (TCP only) creates the two cipher contexts. Returns 0, or -1 after logging;
// closeRtspTransport must follow in either case.
int openRtspTransport(bool useEnet, bool useEncryption);
// Disconnects the ENet peer at once, destroys the ENet host and the cipher contexts. Safe to call
// again and after a failed open.
void closeRtspTransport();

// One transaction on the open transport: sends request and parses the host's answer into response
// (which the caller frees with freeRtspMessage). expectingPayload matters over ENet only: a 200
// response is then followed by its payload in a second packet. Returns false with *error set (a socket
// error where one is known, else -1) after logging the cause; a request made while the connection is
// interrupted is not sent and fails with -1, and an interrupt during a wait for the host (the TCP connect
// or reply, the ENet reply) ends that wait within about 100 ms with 10004.
bool sendRtspRequest(RTSP_MESSAGE* request, RTSP_MESSAGE* response, bool expectingPayload, int* error);
