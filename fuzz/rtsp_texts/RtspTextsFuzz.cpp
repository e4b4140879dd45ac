// The texts the handshake takes from the host. Byte 0 picks what the rest is: even, the host's version
// and RTSP URL text (parseAppVersion, parseRtspPort, urlHostFromRtspUrl); odd, a SETUP reply whose
// Transport server port, ping payload, Session id and connect data are read.
#include "connection/Connection.h"
#include "CoreLog.h"
#include "rtsp/RtspMessage.h"
#include "rtsp/RtspTexts.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool condition) {
    if (!condition) {
        abort();
    }
}

void checkUrlTexts(const std::string& text) {
    int version[4];
    parseAppVersion(text.c_str(), version);

    uint16_t port = parseRtspPort(text.c_str());
    check(port == 0 || text.find(':') != std::string::npos);

    char host[RTSP_URL_HOST_CAPACITY];
    memset(host, 'x', sizeof(host));
    if (urlHostFromRtspUrl(text.c_str(), host)) {
        size_t length = strnlen(host, sizeof(host));
        check(length < sizeof(host));
        check(text.find(host, text.find("//") + 2) != std::string::npos);
    }
}

void checkReplyFields(const uint8_t* data, size_t size) {
    RTSP_MESSAGE reply;
    if (parseRtspMessage(&reply, reinterpret_cast<const char*>(data), static_cast<int>(size)) !=
        RTSP_PARSE_OK) {
        return;
    }
    const char* transport = findRtspOption(reply.options, "Transport");
    uint16_t port = rtspServerPort(reply);
    check(port == 0 || (transport != nullptr && strstr(transport, "server_port=") != nullptr));

    char ping[RTSP_PING_PAYLOAD_LENGTH];
    memset(ping, 0x7f, sizeof(ping));
    readPingPayload(reply, ping);
    const char* pingText = findRtspOption(reply.options, "X-SS-Ping-Payload");
    if (pingText != nullptr && strlen(pingText) == sizeof(ping)) {
        check(memcmp(ping, pingText, sizeof(ping)) == 0);
    } else {
        for (char c : ping) {
            check(c == 0x7f);
        }
    }

    char* sessionId = nullptr;
    if (readSessionId(reply, &sessionId) == 0) {
        const char* session = findRtspOption(reply.options, "Session");
        check(sessionId != nullptr && sessionId[0] != '\0' && strchr(sessionId, ';') == nullptr);
        check(strncmp(sessionId, session, strlen(sessionId)) == 0);
    }
    free(sessionId);

    readControlConnectData(reply);
    freeRtspMessage(&reply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setCoreLogSink(nullptr);
    if (size < 1) {
        return 0;
    }
    if (data[0] & 1) {
        checkReplyFields(data + 1, size - 1);
    } else {
        // The texts arrive as C strings: whatever follows a NUL is never seen.
        std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        text.resize(strlen(text.c_str()));
        checkUrlTexts(text);
    }
    return 0;
}
