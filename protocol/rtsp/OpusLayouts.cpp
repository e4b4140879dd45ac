#include "OpusLayouts.h"

#include "connection/Connection.h"
#include "CoreLog.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kSurroundParamsFormat = "a=fmtp:97 surround-params=%d";
constexpr int kMaxChannels = 8;

void resetLayout(OPUS_STREAM_LAYOUT* layout) {
    *layout = OPUS_STREAM_LAYOUT{};
    layout->sampleRate = 48000;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the stream count, the coupled stream count and one mapping value per channel, one digit each.
int parseLayoutDigits(const char* digits, int channelCount, OPUS_STREAM_LAYOUT* layout) {
    layout->channelCount = channelCount;
    if (!isDigit(digits[0])) {
        coreLog("Invalid stream count: %c\n", digits[0]);
        return -1;
    }
    layout->streamCount = digits[0] - '0';
    if (!isDigit(digits[1])) {
        coreLog("Invalid coupled stream count: %c\n", digits[1]);
        return -2;
    }
    layout->coupledStreamCount = digits[1] - '0';
    for (int i = 0; i < channelCount; ++i) {
        char value = digits[2 + i];
        if (!isDigit(value)) {
            coreLog("Invalid mapping value at %d: %c\n", i, value);
            return -3;
        }
        layout->mapping[i] = static_cast<uint8_t>(value - '0');
    }
    return 0;
}

// The host lists surround channels in its own order; the decoder wants the last one (the LFE's
// neighbour) at position 3 and the ones from there on moved up by one.
void reorderSurroundMapping(OPUS_STREAM_LAYOUT* layout) {
    int n = layout->channelCount;
    uint8_t last = layout->mapping[n - 1];
    for (int i = n - 1; i > 3; --i) {
        layout->mapping[i] = layout->mapping[i - 1];
    }
    layout->mapping[3] = last;
}

} // namespace

int parseOpusLayouts(const char* description) {
    ConnectionState& c = connectionState;
    resetLayout(&c.normalOpusLayout);
    resetLayout(&c.highQualityOpusLayout);
    c.highQualityLayoutOffered = false;

    int channelCount = audioChannelCount(c.settings.audioConfiguration);
    if (channelCount == 2) {
        OPUS_STREAM_LAYOUT& layout = c.normalOpusLayout;
        layout.channelCount = 2;
        layout.streamCount = 1;
        layout.coupledStreamCount = 1;
        layout.mapping[0] = 0;
        layout.mapping[1] = 1;
        return 0;
    }
    if (channelCount > kMaxChannels) {
        coreLog("Invalid channel count: %d\n", channelCount);
        return -1;
    }

    char search[64];
    int searchLength = snprintf(search, sizeof(search), kSurroundParamsFormat, channelCount);
    const char* first = description != nullptr ? strstr(description, search) : nullptr;
    if (first == nullptr) {
        coreLog("No surround parameters found for channel count: %d\n", channelCount);
        if (channelCount != 6) {
            return -4;
        }
        static constexpr uint8_t kDefault51Mapping[6] = {0, 4, 1, 5, 2, 3};
        OPUS_STREAM_LAYOUT& layout = c.normalOpusLayout;
        layout.channelCount = 6;
        layout.streamCount = 4;
        layout.coupledStreamCount = 2;
        memcpy(layout.mapping, kDefault51Mapping, sizeof(kDefault51Mapping));
        return 0;
    }

    int error = parseLayoutDigits(first + searchLength, channelCount, &c.normalOpusLayout);
    if (error != 0) {
        return error;
    }
    if (channelCount == 6 || channelCount == 8) {
        reorderSurroundMapping(&c.normalOpusLayout);
    }

    const char* second = strstr(first + searchLength, search);
    if (second != nullptr) {
        if (parseLayoutDigits(second + searchLength, channelCount, &c.highQualityOpusLayout) == 0) {
            c.highQualityLayoutOffered = true;
        } else {
            resetLayout(&c.highQualityOpusLayout);
        }
    }
    return 0;
}
