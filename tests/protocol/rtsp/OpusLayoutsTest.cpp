#include "OpusLayouts.h"

#include "CallbackRecorder.h"
#include "Connection.h"
#include "CoreLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using twtest::CallbackRecorder;

namespace {

struct Layout {
    int channels;
    int streams;
    int coupled;
    std::vector<int> mapping;
};

struct OpusCase {
    const char* name;
    int audioConfiguration;
    const char* description;
    int result;
    Layout normal;
    bool highQualityOffered;
    Layout highQuality;
    const char* log; // a line that must have been logged, or null
};

const Layout kNone{0, 0, 0, {}};

void expectLayout(const OPUS_STREAM_LAYOUT& actual, const Layout& expected) {
    EXPECT_EQ(actual.sampleRate, 48000);
    EXPECT_EQ(actual.channelCount, expected.channels);
    EXPECT_EQ(actual.streamCount, expected.streams);
    EXPECT_EQ(actual.coupledStreamCount, expected.coupled);
    std::vector<int> mapping(actual.mapping, actual.mapping + expected.mapping.size());
    EXPECT_EQ(mapping, expected.mapping);
    for (size_t i = expected.mapping.size(); i < sizeof(actual.mapping); ++i) {
        EXPECT_EQ(actual.mapping[i], 0) << "mapping entry " << i;
    }
}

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
        expectLayout(connectionState.normalOpusLayout, c.normal);
        EXPECT_EQ(connectionState.highQualityLayoutOffered, c.highQualityOffered);
        expectLayout(connectionState.highQualityOpusLayout, c.highQuality);
    }
    if (c.log != nullptr) {
        std::vector<std::string> lines = CallbackRecorder::instance().logLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.log), lines.end()) << c.log;
    }
}

// Host order {a,b,c,d,e,f} becomes {a,b,c,f,d,e} for 5.1 and 7.1 (normal layout only).
const OpusCase kOpusCases[] = {
    {"Stereo", AUDIO_LAYOUT_STEREO, "", 0, {2, 1, 1, {0, 1}}, false, kNone, nullptr},
    {"StereoIgnoresDescription", AUDIO_LAYOUT_STEREO, "a=fmtp:97 surround-params=2x", 0, {2, 1, 1, {0, 1}},
     false, kNone, nullptr},
    {"FivePointOneReordered", AUDIO_LAYOUT_5_1, "a=fmtp:97 surround-params=642014523\r\n", 0,
     {6, 4, 2, {0, 1, 4, 3, 5, 2}}, false, kNone, nullptr},
    {"SevenPointOneReordered", AUDIO_LAYOUT_7_1, "x\r\na=fmtp:97 surround-params=85301234567\r\n", 0,
     {8, 5, 3, {0, 1, 2, 7, 3, 4, 5, 6}}, false, kNone, nullptr},
    {"HighQualityLayoutNotReordered", AUDIO_LAYOUT_5_1,
     "a=fmtp:97 surround-params=642014523\r\na=fmtp:97 surround-params=660012345\r\n", 0,
     {6, 4, 2, {0, 1, 4, 3, 5, 2}}, true, {6, 6, 0, {0, 1, 2, 3, 4, 5}}, nullptr},
    {"OtherChannelCountLineIgnored", AUDIO_LAYOUT_5_1,
     "a=fmtp:97 surround-params=85301234567\r\na=fmtp:97 surround-params=642014523\r\n", 0,
     {6, 4, 2, {0, 1, 4, 3, 5, 2}}, false, kNone, nullptr},
    {"BadHighQualityLayoutLeftOut", AUDIO_LAYOUT_5_1,
     "a=fmtp:97 surround-params=642014523\r\na=fmtp:97 surround-params=66001234\r\n", 0,
     {6, 4, 2, {0, 1, 4, 3, 5, 2}}, false, kNone, "Invalid mapping value at 5: \r"},
    {"FivePointOneDefault", AUDIO_LAYOUT_5_1, "v=0\r\n", 0, {6, 4, 2, {0, 4, 1, 5, 2, 3}}, false, kNone,
     "No surround parameters found for channel count: 6"},
    {"NullDescriptionFiveOneDefault", AUDIO_LAYOUT_5_1, nullptr, 0, {6, 4, 2, {0, 4, 1, 5, 2, 3}}, false,
     kNone, "No surround parameters found for channel count: 6"},
    {"SevenPointOneMissing", AUDIO_LAYOUT_7_1, "v=0\r\n", -4, kNone, false, kNone,
     "No surround parameters found for channel count: 8"},
    {"BadStreamCount", AUDIO_LAYOUT_5_1, "a=fmtp:97 surround-params=6x2014523", -1, kNone, false, kNone,
     "Invalid stream count: x"},
    {"BadCoupledCount", AUDIO_LAYOUT_5_1, "a=fmtp:97 surround-params=64-014523", -2, kNone, false, kNone,
     "Invalid coupled stream count: -"},
    {"BadMappingValue", AUDIO_LAYOUT_5_1, "a=fmtp:97 surround-params=64201a523", -3, kNone, false, kNone,
     "Invalid mapping value at 2: a"},
    {"TruncatedMapping", AUDIO_LAYOUT_5_1, "a=fmtp:97 surround-params=64201", -3, kNone, false, kNone,
     nullptr},
    {"NineChannels", 0x000009CA, "a=fmtp:97 surround-params=9510123456789", -1, kNone, false, kNone,
     "Invalid channel count: 9"},
};

INSTANTIATE_TEST_SUITE_P(Table, OpusLayoutsTest, ::testing::ValuesIn(kOpusCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
