// The texts the RTSP handshake reads from the host: the host part and port of its RTSP URL, and the
// fields of its SETUP replies.
#pragma once

#include "RtspMessage.h"

#include <cstddef>
#include <cstdint>

// Room for the host part of an RTSP URL: 66 characters and the terminator.
constexpr size_t RTSP_URL_HOST_CAPACITY = 67;
// The length of a ping payload (exactly this many characters, no terminator).
constexpr size_t RTSP_PING_PAYLOAD_LENGTH = 16;

// The port of "scheme://host:port/...", or 0 when the text names none in 1-65535. For a bracketed IPv6
// host only the text after the closing bracket is searched, so the address's own colons are never read
// as a port.
uint16_t parseRtspPort(const char* url);

// Host text from rtspUrl into urlHost (RTSP_URL_HOST_CAPACITY bytes): after the first "//", cut after a
// ']', else at the last ':', else at the first '/'. False when the URL has no "//" or the host does not
// fit.
bool urlHostFromRtspUrl(const char* rtspUrl, char* urlHost);

// The "server_port=" number of the reply's Transport, or 0 when it is absent or not in 1-65535.
uint16_t rtspServerPort(const RTSP_MESSAGE& reply);

// Copies the reply's X-SS-Ping-Payload into payload (RTSP_PING_PAYLOAD_LENGTH bytes) when it has exactly
// that length; leaves payload as it is otherwise.
void readPingPayload(const RTSP_MESSAGE& reply, char* payload);

// The Session header's text up to its first ';', newly allocated (the caller frees it with free).
// Returns 0, or -1 after logging when the header is missing, empty or cannot be copied.
int readSessionId(const RTSP_MESSAGE& reply, char** sessionId);

// The X-SS-Connect-Data number (decimal, 0x hexadecimal or 0 octal), or 0 when it is absent.
uint32_t readControlConnectData(const RTSP_MESSAGE& reply);
