#include "rtsp/OpusLayouts.h"

#include "CallbackRecorder.h"
#include "connection/Connection.h"
#include "CoreLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using twtest::CallbackRecorder;

namespace {

// "channels/streams/coupled mapping", e.g. "6/4/2 014352"; "none" for a layout that is all zero (but
// for its sample rate). Any other sample rate or a stray mapping entry shows in the text as well.
std::string describe(const OPUS_STREAM_LAYOUT& layout) {
    std::string text = layout.sampleRate == 48000 ? "" : "rate " + std::to_string(layout.sampleRate) + " ";
    bool empty = layout.channelCount == 0 && layout.streamCount == 0 && layout.coupledStreamCount == 0;
    std::string mapping;
    int shown = std::max(layout.channelCount, 0);
    for (int i = 0; i < 8; ++i) {
        if (i < shown || layout.mapping[i] != 0) {
            mapping += std::to_string(layout.mapping[i]);
            empty = false;
        }
    }
    if (empty) {
        return text + "none";
    }
    return text + std::to_string(layout.channelCount) + "/" + std::to_string(layout.streamCount) + "/" +
           std::to_string(layout.coupledStreamCount) + " " + mapping;
}

struct OpusCase {
    const char* name;
    int audioConfiguration;
    const char* description;
    int result;
    const char* normal;      // describe() of the normal layout (checked on success)
    const char* highQuality; // describe() of the high-quality layout; "none" when not offered
    const char* log;         // a message that must have been logged, or null
};

class OpusLayoutsTest : public ::testing::TestWithParam<OpusCase> {
  protected:
    void SetUp() override {
        CallbackRecorder::instance().reset();
        setCoreLogSink(CallbackRecorder::instance().connectionCallbacks().onLog);
        // Leftovers of an earlier parse must not survive.
        connectionState.highQualityLayoutOffered = true;
        connectionState.normalOpusLayout.mapping[7] = 9;
        connectionState.highQualityOpusLayout.streamCount = 9;
    }
    void TearDown() override { setCoreLogSink(nullptr); }
};

TEST_P(OpusLayoutsTest, ParsesHostLayouts) {
    const OpusCase& c = GetParam();
    connectionState.settings.audioConfiguration = c.audioConfiguration;
    EXPECT_EQ(parseOpusLayouts(c.description), c.result);
    if (c.result == 0) {
        EXPECT_EQ(describe(connectionState.normalOpusLayout), c.normal);
        EXPECT_EQ(describe(connectionState.highQualityOpusLayout), c.highQuality);
        EXPECT_EQ(connectionState.highQualityLayoutOffered, std::string(c.highQuality) != "none");
    }
    if (c.log != nullptr) {
        std::vector<twtest::RecordedCall> logs = CallbackRecorder::instance().calls(twtest::Slot::Log);
        EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const auto& call) {
            return call.text == std::string(c.log) + "\n";
        })) << c.log;
    }
}

constexpr const char* k51 = "a=fmtp:97 surround-params=642014523\r\n";

// Host order {a,b,c,d,e,f} becomes {a,b,c,f,d,e} for 5.1 and 7.1, in the normal layout only.
const OpusCase kOpusCases[] = {
    {"Stereo", AUDIO_LAYOUT_STEREO, "", 0, "2/1/1 01", "none", nullptr},
    {"StereoIgnoresDescription", AUDIO_LAYOUT_STEREO, "a=fmtp:97 surround-params=2x", 0, "2/1/1 01", "none",
     nullptr},
    {"FivePointOneReordered", AUDIO_LAYOUT_5_1, k51, 0, "6/4/2 014352", "none", nullptr},
    {"SevenPointOneReordered", AUDIO_LAYOUT_7_1, "x\r\na=fmtp:97 surround-params=85301234567\r\n", 0,
     "8/5/3 01273456", "none", nullptr},
    {"HighQualityLayoutNotReordered", AUDIO_LAYOUT_5_1,
     "a=fmtp:97 surround-params=642014523\r\na=fmtp:97 surround-params=660012345\r\n", 0, "6/4/2 014352",
     "6/6/0 012345", nullptr},
    {"OtherChannelCountLineIgnored", AUDIO_LAYOUT_5_1,
     "a=fmtp:97 surround-params=85301234567\r\na=fmtp:97 surround-params=642014523\r\n", 0, "6/4/2 014352",
     "none", nullptr},
    {"BadHighQualityLayoutLeftOut", AUDIO_LAYOUT_5_1,
     "a=fmtp:97 surround-params=642014523\r\na=fmtp:97 surround-params=66001234\r\n", 0, "6/4/2 014352",
     "none", "Invalid mapping value at 5: \r"},
    {"FivePointOneDefault", AUDIO_LAYOUT_5_1, "v=0\r\n", 0, "6/4/2 041523", "none",
     "No surround parameters found for channel count: 6"},
    {"NullDescriptionFiveOneDefault", AUDIO_LAYOUT_5_1, nullptr, 0, "6/4/2 041523", "none",
     "No surround parameters found for channel count: 6"},
    {"SevenPointOneMissing", AUDIO_LAYOUT_7_1, "v=0\r\n", -4, "", "",
     "No surround parameters found for channel count: 8"},
    {"BadStreamCount", AUDIO_LAYOUT_5_1, "a=fmtp:97 surround-params=6x2014523", -1, "", "",
     "Invalid stream count: x"},
    {"BadCoupledCount", AUDIO_LAYOUT_5_1, "a=fmtp:97 surround-params=64-014523", -2, "", "",
     "Invalid coupled stream count: -"},
    {"BadMappingValue", AUDIO_LAYOUT_5_1, "a=fmtp:97 surround-params=64201a523", -3, "", "",
     "Invalid mapping value at 2: a"},
    {"TruncatedMapping", AUDIO_LAYOUT_5_1, "a=fmtp:97 surround-params=64201", -3, "", "", nullptr},
    {"NineChannels", 0x000009CA, "a=fmtp:97 surround-params=9510123456789", -1, "", "",
     "Invalid channel count: 9"},
};

INSTANTIATE_TEST_SUITE_P(Table, OpusLayoutsTest, ::testing::ValuesIn(kOpusCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
