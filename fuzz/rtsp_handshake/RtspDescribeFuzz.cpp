// Scans any bytes as the host's DESCRIBE answer. Byte 0 picks the channel count, bytes 1-2 the client's
// video formats and bytes 3-5 the host's codec modes; the rest is the description. Whatever the text,
// the result is one known video format and layouts that fit the stream.
#include "connection/Connection.h"
#include "rtsp/HostDescription.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition) {
    if (!condition) {
        abort();
    }
}

bool isOneFormat(int format) {
    switch (format) {
    case VFMT_H264:
    case VFMT_H264_444:
    case VFMT_HEVC:
    case VFMT_HEVC_10BIT:
    case VFMT_HEVC_444:
    case VFMT_HEVC_444_10BIT:
    case VFMT_AV1:
    case VFMT_AV1_10BIT:
    case VFMT_AV1_444:
    case VFMT_AV1_444_10BIT:
        return true;
    default:
        return false;
    }
}

void checkLayout(const OPUS_STREAM_LAYOUT& layout, int channels) {
    check(layout.sampleRate == 48000);
    check(layout.channelCount == 0 || layout.channelCount == channels);
    check(layout.streamCount >= 0 && layout.streamCount <= 9);
    check(layout.coupledStreamCount >= 0 && layout.coupledStreamCount <= 9);
    for (int i = 0; i < 8; ++i) {
        check(layout.mapping[i] <= 9);
        check(i < layout.channelCount || layout.mapping[i] == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) {
        return 0;
    }
    static constexpr int kChannelCounts[] = {2, 6, 8, 1, 4, 9};
    int channels = kChannelCounts[data[0] % 6];
    ConnectionState& c = connectionState;
    c.settings = STREAM_SETTINGS{};
    c.settings.width = (data[0] & 0x80) ? 7680 : 1920;
    c.settings.height = (data[0] & 0x80) ? 4320 : 1080;
    c.settings.audioConfiguration = 0xCA | (channels << 8);
    c.settings.videoFormats = data[1] | (data[2] << 8);
    int codecModes = data[3] | (data[4] << 8) | (data[5] << 16);
    std::string description(reinterpret_cast<const char*>(data + 6), size - 6);

    int result = applyHostDescription(description.c_str(), codecModes);
    check(isOneFormat(c.negotiatedVideoFormat));
    check(result == 0 || (result >= -4 && result <= -1));
    if (result == 0) {
        check(c.normalOpusLayout.channelCount == channels);
        checkLayout(c.normalOpusLayout, channels);
        checkLayout(c.highQualityOpusLayout, channels);
        check(c.highQualityLayoutOffered == (c.highQualityOpusLayout.channelCount == channels));
    }
    return 0;
}
