// Parses any bytes as an RTSP message; whatever parses must serialize, parse again to the same message,
// and serialize again to the same bytes.
#include "rtsp/RtspMessage.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Calls abort rather than assert, so the checks also hold in builds with NDEBUG, and libFuzzer
// records the input as a crash.
void check(bool condition) {
    if (!condition) {
        abort();
    }
}

// Two null pointers do not count as the same, so a missing text fails even when both messages lack
// it.
bool sameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

void checkSame(const RTSP_MESSAGE& a, const RTSP_MESSAGE& b) {
    check(a.type == b.type);
    check(sameText(a.protocol, b.protocol));
    if (a.type == RTSP_TYPE_REQUEST) {
        check(sameText(a.start.request.command, b.start.request.command));
        check(sameText(a.start.request.target, b.start.request.target));
    } else {
        check(a.start.response.statusCode == b.start.response.statusCode);
        check(sameText(a.start.response.statusText, b.start.response.statusText));
    }
    check(a.sequenceNumber == b.sequenceNumber);
    const RTSP_OPTION* x = a.options;
    const RTSP_OPTION* y = b.options;
    // Option order matters: entries are compared pairwise. The loop stops at the shorter list, so
    // with 3 options against 2, x is still set and the check after it fails.
    for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
        check(sameText(x->name, y->name));
        check(sameText(x->value, y->value));
    }
    check(x == nullptr && y == nullptr);
    check(a.payloadLength == b.payloadLength);
    check((a.payload == nullptr) == (b.payload == nullptr));
    if (a.payload != nullptr) {
        // The lengths were found equal above, so one length bounds both reads.
        check(memcmp(a.payload, b.payload, static_cast<size_t>(a.payloadLength)) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parser takes an int length, which a larger size would not fit.
    if (size > INT_MAX) {
        return 0;
    }
    RTSP_MESSAGE first;
    if (parseRtspMessage(&first, reinterpret_cast<const char*>(data), static_cast<int>(size)) !=
        RTSP_PARSE_OK) {
        return 0;
    }
    int length = 0;
    char* text = serializeRtspMessage(&first, &length);
    check(text != nullptr);

    RTSP_MESSAGE second;
    check(parseRtspMessage(&second, text, length) == RTSP_PARSE_OK);
    checkSame(first, second);
    int lengthAgain = 0;
    char* textAgain = serializeRtspMessage(&second, &lengthAgain);
    // Compared with the first serialization, not with the input, whose bytes may differ from it.
    // Equal lengths are established before memcmp reads.
    check(textAgain != nullptr && lengthAgain == length &&
          memcmp(text, textAgain, static_cast<size_t>(length)) == 0);

    free(textAgain);
    free(text);
    freeRtspMessage(&second);
    freeRtspMessage(&first);
    return 0;
}
