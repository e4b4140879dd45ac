/*
 * Checks the parts of the public interface that work without a connection: fixed strings, the
 * clock, the helpers that clear records, and the memory layout of records shared with callers. The
 * tests use no fixture and share no state, so they can run in any order. The layout test compares
 * sizes and offsets with literal arithmetic, so a member added or moved inside the checked ranges
 * shows up there.
 */
#include "StreamCore.h"
#include "PlatformThreads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(StreamCoreTest, StageNames) {
    const char* expected[] = {
        "none",
        "platform initialization",
        "name resolution",
        "audio stream initialization",
        "RTSP handshake",
        "control stream initialization",
        "video stream initialization",
        "input stream initialization",
        "control stream establishment",
        "video stream establishment",
        "audio stream establishment",
        "input stream establishment",
    };
    // The stage value is the index into the table, so a new stage needs its name at the same
    // position. The last index is 11, which makes 12 the first unknown stage.
    for (int stage = STAGE_NONE; stage <= STAGE_INPUT_STREAM_START; ++stage) {
        EXPECT_STREQ(ScGetStageName(stage), expected[stage]) << stage;
    }
    EXPECT_STREQ(ScGetStageName(-1), "unknown");
    EXPECT_STREQ(ScGetStageName(12), "unknown");
}

TEST(StreamCoreTest, LaunchUrlQuerySuffix) {
    EXPECT_STREQ(ScGetLaunchUrlQuerySuffix(), "&corever=1");
}

TEST(StreamCoreTest, TimeMicrosIsThePlatformClock) {
    uint64_t before = clockMicros();
    uint64_t core = ScGetTimeMicros();
    sleepMs(2);
    uint64_t later = ScGetTimeMicros();
    EXPECT_GE(core, before);
    // The sleep of 2 ms lies between the two readings, so they differ by at least 2000
    // microseconds.
    EXPECT_GE(later, core + 2000);
    EXPECT_GE(clockMicros(), later);
}

TEST(StreamCoreTest, InitHelpersZeroWholeRecords) {
    STREAM_SETTINGS settings;
    // The fill pattern makes every byte the helper leaves untouched differ from zero.
    memset(&settings, 0xA5, sizeof(settings));
    ScInitStreamSettings(&settings);
    STREAM_SETTINGS zero{};
    EXPECT_EQ(memcmp(&settings, &zero, sizeof(settings)), 0);

    VIDEO_DECODER_CALLBACKS video;
    memset(&video, 0xA5, sizeof(video));
    ScInitRendererCallbacks(&video);
    VIDEO_DECODER_CALLBACKS zeroVideo{};
    EXPECT_EQ(memcmp(&video, &zeroVideo, sizeof(video)), 0);

    AUDIO_OUTPUT_CALLBACKS audio;
    memset(&audio, 0xA5, sizeof(audio));
    ScInitRendererCallbacks(&audio);
    AUDIO_OUTPUT_CALLBACKS zeroAudio{};
    EXPECT_EQ(memcmp(&audio, &zeroAudio, sizeof(audio)), 0);
}

TEST(StreamCoreTest, RecordLayouts) {
    EXPECT_EQ(sizeof(HDR_METADATA), 26u);
    EXPECT_EQ(offsetof(STREAM_SETTINGS, sessionAesKey), 12 * sizeof(int32_t));
    // Twelve 4-byte integers put the key at offset 48, and 32 more bytes end the record at 80,
    // with no padding between.
    EXPECT_EQ(sizeof(STREAM_SETTINGS), 12 * sizeof(int32_t) + 32);
    EXPECT_EQ(offsetof(CONNECTION_CALLBACKS, onAdaptiveTriggers), 12 * sizeof(void*));
    EXPECT_EQ(offsetof(VIDEO_DECODER_CALLBACKS, capabilityFlags), 5 * sizeof(void*));
}

} // namespace
