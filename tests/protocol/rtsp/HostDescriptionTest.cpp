#include "rtsp/HostDescription.h"

#include "CallbackRecorder.h"
#include "connection/Connection.h"
#include "CoreLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using twtest::CallbackRecorder;

namespace {

constexpr const char* kAv1Text = "a=rtpmap:98 AV1/90000\r\n";
constexpr const char* kHevcText = "a=fmtp:96 sprop-parameter-sets=AAAAAU\r\n";
constexpr const char* kHevcAndAv1Text = "a=fmtp:96 sprop-parameter-sets=AAAAAU\r\na=rtpmap:98 AV1/90000\r\n";

class HostDescriptionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CallbackRecorder::instance().reset();
        setCoreLogSink(CallbackRecorder::instance().connectionCallbacks().onLog);
        connectionState.settings = STREAM_SETTINGS{};
        connectionState.settings.width = 1920;
        connectionState.settings.height = 1080;
        connectionState.settings.audioConfiguration = AUDIO_LAYOUT_STEREO;
    }
    void TearDown() override { setCoreLogSink(nullptr); }

    bool logged(const std::string& line) const {
        std::vector<std::string> lines = CallbackRecorder::instance().logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

struct FormatCase {
    const char* name;
    int videoFormats;
    int serverCodecModeSupport;
    const char* description;
    int expected;
};

class VideoFormatTest : public HostDescriptionTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(VideoFormatTest, NegotiatesOneFormat) {
    const FormatCase& c = GetParam();
    connectionState.settings.videoFormats = c.videoFormats;
    connectionState.negotiatedVideoFormat = 0x7777;
    ASSERT_EQ(applyHostDescription(c.description, c.serverCodecModeSupport), 0);
    EXPECT_EQ(connectionState.negotiatedVideoFormat, c.expected);
}

constexpr int kAllFormats = VFMT_MASK_H264 | VFMT_MASK_HEVC | VFMT_MASK_AV1;
constexpr int kAllModes = SCM_H264 | SCM_HEVC | SCM_HEVC_10BIT | SCM_AV1 | SCM_AV1_10BIT | SCM_H264_444 |
                          SCM_HEVC_444 | SCM_HEVC_444_10BIT | SCM_AV1_444 | SCM_AV1_444_10BIT;

const FormatCase kFormatCases[] = {
    {"Av1FourFourFourTenBit", kAllFormats, kAllModes, kHevcAndAv1Text, VFMT_AV1_444_10BIT},
    {"Av1TenBit", VFMT_AV1 | VFMT_AV1_10BIT | VFMT_AV1_444, SCM_AV1_10BIT | SCM_AV1_444_10BIT, kAv1Text,
     VFMT_AV1_10BIT},
    {"Av1FourFourFour", VFMT_AV1 | VFMT_AV1_444, SCM_AV1_444, kAv1Text, VFMT_AV1_444},
    {"Av1Plain", VFMT_AV1_10BIT, SCM_AV1, kAv1Text, VFMT_AV1},
    {"Av1NotOfferedFallsToHevc", kAllFormats, kAllModes, kHevcText, VFMT_HEVC_444_10BIT},
    {"HevcTenBit", VFMT_HEVC | VFMT_HEVC_10BIT, SCM_HEVC_10BIT, kHevcText, VFMT_HEVC_10BIT},
    {"HevcFourFourFour", VFMT_HEVC | VFMT_HEVC_444, SCM_HEVC_444 | SCM_HEVC_10BIT, kHevcText, VFMT_HEVC_444},
    {"HevcWithoutHostModes", VFMT_HEVC | VFMT_HEVC_10BIT, SCM_HEVC, kHevcText, VFMT_HEVC},
    {"HevcNotInDescription", VFMT_H264 | VFMT_HEVC, kAllModes, kAv1Text, VFMT_H264},
    {"ClientWithoutHevc", VFMT_H264, kAllModes, kHevcAndAv1Text, VFMT_H264},
    {"H264FourFourFour", VFMT_H264 | VFMT_H264_444, SCM_H264_444, "", VFMT_H264_444},
    {"H264FourFourFourNotFromHost", VFMT_H264 | VFMT_H264_444, SCM_H264, "", VFMT_H264},
};

INSTANTIATE_TEST_SUITE_P(Table, VideoFormatTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostDescriptionTest, WarnsAbove4kOnlyWhenFallingBackToH264) {
    connectionState.settings.width = 7680;
    connectionState.settings.height = 4320;
    connectionState.settings.videoFormats = VFMT_H264 | VFMT_HEVC;
    const char* warning = "WARNING: Host PC doesn't support HEVC. Streaming at resolutions above 4K using "
                          "H.264 will likely fail!";
    ASSERT_EQ(applyHostDescription(kHevcText, kAllModes), 0);
    EXPECT_FALSE(logged(warning));
    ASSERT_EQ(applyHostDescription("", kAllModes), 0);
    EXPECT_TRUE(logged(warning));
}

TEST_F(HostDescriptionTest, ReadsFlagsWithAutomaticBase) {
    const char* text = "a=x-nv-video[0].refPicInvalidation:1 \r\n"
                       "a=x-ss-general.featureFlags:0x3 \r\n"
                       "a=x-ss-general.encryptionSupported:  5\r\n"
                       "a=x-ss-general.encryptionRequested:0x80000004\r\n";
    ASSERT_EQ(applyHostDescription(text, SCM_H264), 0);
    EXPECT_TRUE(connectionState.hostSupportsRfi);
    EXPECT_EQ(connectionState.hostFeatureFlags, 3u);
    EXPECT_EQ(connectionState.hostEncryptionSupported, 5u);
    EXPECT_EQ(connectionState.hostEncryptionRequested, 0x80000004u);
    EXPECT_FALSE(logged("Reference frame invalidation is not supported by this host"));
}

TEST_F(HostDescriptionTest, AbsentValuesReadAsZero) {
    connectionState.hostSupportsRfi = true;
    connectionState.hostFeatureFlags = 9;
    connectionState.hostEncryptionSupported = 9;
    connectionState.hostEncryptionRequested = 9;
    // A name without any colon after it reads as 0 as well.
    ASSERT_EQ(applyHostDescription("a=x-ss-general.featureFlags", SCM_H264), 0);
    EXPECT_FALSE(connectionState.hostSupportsRfi);
    EXPECT_EQ(connectionState.hostFeatureFlags, 0u);
    EXPECT_EQ(connectionState.hostEncryptionSupported, 0u);
    EXPECT_EQ(connectionState.hostEncryptionRequested, 0u);
    EXPECT_TRUE(logged("Reference frame invalidation is not supported by this host"));
}

TEST_F(HostDescriptionTest, OpusLayoutFailureIsTheResult) {
    connectionState.settings.audioConfiguration = AUDIO_LAYOUT_7_1;
    EXPECT_EQ(applyHostDescription("v=0\r\n", SCM_H264), -4);
}

} // namespace
