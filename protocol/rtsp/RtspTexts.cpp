/*
 * Picks single values out of RTSP texts by plain character scanning: host and port from a URL, and
 * port, ping payload, session ID and connect number from a parsed reply's options. The functions
 * share no state and may be called in any order. Only the session ID is allocated for the caller;
 * the other results are returned by value or written to the caller's buffer.
 */
#include "RtspTexts.h"

#include "CoreLog.h"
#include "PlatformThreads.h"

#include <cstdlib>
#include <cstring>
#include <string>

uint16_t parseRtspPort(const char* url) {
    if (url == nullptr) {
        return 0;
    }
    const char* searchFrom = url;
    if (const char* open = strchr(url, '[')) {
        const char* close = strchr(open, ']');
        if (close == nullptr) {
            return 0;
        }
        searchFrom = close + 1;
    }
    const char* colon = strrchr(searchFrom, ':');
    if (colon == nullptr) {
        return 0;
    }
    uint32_t value = 0;
    for (const char* digit = colon + 1; *digit >= '0' && *digit <= '9'; ++digit) {
        value = value * 10 + static_cast<uint32_t>(*digit - '0');
        // Tested after each digit, so value is at most 65535 before the next step and 65535 * 10 +
        // 9 still fits 32 bits; a very long number cannot wrap round to a valid port.
        if (value > 65535) {
            return 0;
        }
    }
    return static_cast<uint16_t>(value);
}

bool urlHostFromRtspUrl(const char* rtspUrl, char* urlHost) {
    const char* start = strstr(rtspUrl, "//");
    if (start == nullptr) {
        return false;
    }
    std::string host(start + 2);
    size_t cut = host.find(']');
    if (cut != std::string::npos) {
        host.resize(cut + 1);
    } else if ((cut = host.rfind(':')) != std::string::npos || (cut = host.find('/')) != std::string::npos) {
        host.resize(cut);
    }
    return copyTextSafely(urlHost, RTSP_URL_HOST_CAPACITY, host.c_str());
}

uint16_t rtspServerPort(const RTSP_MESSAGE& reply) {
    const char* transport = findRtspOption(reply.options, "Transport");
    const char* found = transport != nullptr ? strstr(transport, "server_port=") : nullptr;
    if (found == nullptr) {
        return 0;
    }
    uint32_t port = 0;
    const char* digit = found + strlen("server_port=");
    if (*digit < '0' || *digit > '9') {
        return 0;
    }
    for (; *digit >= '0' && *digit <= '9'; ++digit) {
        port = port * 10 + static_cast<uint32_t>(*digit - '0');
        if (port > 65535) {
            return 0;
        }
    }
    return static_cast<uint16_t>(port);
}

void readPingPayload(const RTSP_MESSAGE& reply, char* payload) {
    const char* value = findRtspOption(reply.options, "X-SS-Ping-Payload");
    if (value != nullptr && strlen(value) == RTSP_PING_PAYLOAD_LENGTH) {
        memcpy(payload, value, RTSP_PING_PAYLOAD_LENGTH);
    }
}

int readSessionId(const RTSP_MESSAGE& reply, char** sessionId) {
    const char* session = findRtspOption(reply.options, "Session");
    if (session == nullptr) {
        coreLog("RTSP SETUP streamid=audio is missing session attribute\n");
        return -1;
    }
    // strcspn returns the full length when there is no ';', so "abc;timeout=90" and a plain "abc"
    // both give 3.
    size_t length = strcspn(session, ";");
    if (length == 0) {
        coreLog("RTSP SETUP streamid=audio has malformed session attribute\n");
        return -1;
    }
    *sessionId = strndup(session, length);
    if (*sessionId == nullptr) {
        coreLog("Failed to duplicate session ID string\n");
        return -1;
    }
    return 0;
}

uint32_t readControlConnectData(const RTSP_MESSAGE& reply) {
    const char* connectData = findRtspOption(reply.options, "X-SS-Connect-Data");
    return connectData != nullptr ? static_cast<uint32_t>(strtoul(connectData, nullptr, 0)) : 0;
}
