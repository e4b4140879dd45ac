#include "PortFlags.h"

#include "StreamCore.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kFlagBits = 32;

} // namespace

uint32_t ScPortFlagsForStage(int stage) {
    switch (stage) {
    case STAGE_RTSP_HANDSHAKE:
        return PORT_FLAG_TCP_48010 | PORT_FLAG_UDP_48000 | PORT_FLAG_UDP_48010;
    case STAGE_CONTROL_STREAM_START:
        return PORT_FLAG_UDP_47999;
    default:
        return 0;
    }
}

uint32_t ScPortFlagsForTermination(int errorCode) {
    return errorCode == SC_ERR_NO_VIDEO_TRAFFIC ? PORT_FLAG_UDP_47998 | PORT_FLAG_UDP_48000 : 0;
}

uint16_t ScPortForFlagBit(int bitIndex) {
    switch (bitIndex) {
    case 0:
        return 47984;
    case 1:
        return 47989;
    case 2:
        return 48010;
    case 8:
        return 47998;
    case 9:
        return 47999;
    case 10:
        return 48000;
    case 11:
        return 48010;
    default:
        return 0;
    }
}

bool portFlagBitIsTcp(int bitIndex) {
    return bitIndex < PORT_FLAG_FIRST_UDP_BIT;
}

void ScFormatPortFlags(uint32_t portFlags, const char* separator, char* outputBuffer,
                       int outputBufferLength) {
    if (outputBuffer == nullptr || outputBufferLength <= 0) {
        return;
    }
    outputBuffer[0] = '\0';
    int used = 0;
    for (int bit = 0; bit < kFlagBits; ++bit) {
        const uint16_t port = ScPortForFlagBit(bit);
        if ((portFlags & (1u << bit)) == 0 || port == 0) {
            continue;
        }
        const char* before = used > 0 && separator != nullptr ? separator : "";
        const int room = outputBufferLength - used;
        const int written = snprintf(outputBuffer + used, size_t(room), "%s%s %u", before,
                                     portFlagBitIsTcp(bit) ? "TCP" : "UDP", unsigned(port));
        if (written < 0 || written >= room) {
            // Only whole entries: a cut one would name a wrong port.
            outputBuffer[used] = '\0';
            return;
        }
        used += written;
    }
}
