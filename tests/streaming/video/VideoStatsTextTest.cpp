/*
 * Checks how statistics windows are summed and how the sum is turned into overlay text, codec
 * names and JSON. The window() helper builds input whose figures all follow from one frame count,
 * so expected values can be worked out by hand. The text and JSON tests first pass a window
 * through addVideoStats, because that is where the rates and round-trip values they print are
 * filled in.
 */
#include "VideoStatsText.h"

#include "StreamCore.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Needs at least 2 frames, since frames - 2 is unsigned and would wrap. For 60 frames it gives 58
// rendered, 2 dropped by the pacer, and 63 in total with 3 lost on the network.
VIDEO_STATS window(uint64_t startUs, uint32_t frames) {
    VIDEO_STATS stats;
    stats.receivedFrames = frames;
    stats.decodedFrames = frames;
    stats.renderedFrames += frames - 2;
    stats.totalFrames = frames + 3;
    stats.networkDroppedFrames = 3;
    stats.pacerDroppedFrames += 2;
    stats.minHostProcessingLatency = 21;
    stats.maxHostProcessingLatency = 55;
    // Host latency counts in tenths of a millisecond: an average of 30 prints as 3.0 ms, and the
    // minimum of 21 as 2.1 ms.
    stats.totalHostProcessingLatency = 30 * frames;
    stats.framesWithHostProcessingLatency = frames;
    stats.totalDecodeTimeUs = 1500ull * frames;
    // Pacer and render times grow with the rendered frames, decode time with the decoded ones, so
    // each average comes out even only when divided by its own count.
    stats.totalPacerTimeUs += 4000ull * (frames - 2);
    stats.totalRenderTimeUs += 500ull * (frames - 2);
    stats.measurementStartUs = startUs;
    return stats;
}

TEST(VideoStatsText, AccumulatesTwoWindows) {
    VIDEO_STATS last = window(1000000, 60);
    VIDEO_STATS active = window(2000000, 58);
    active.minHostProcessingLatency = 0; // no latency in this window's minimum
    active.maxHostProcessingLatency = 80;
    VIDEO_STATS sum;
    addVideoStats(last, sum, 2500000, RttEstimate{true, 12, 3});
    addVideoStats(active, sum, 3000000, RttEstimate{true, 14, 4});
    EXPECT_EQ(sum.receivedFrames, 118u);
    EXPECT_EQ(sum.renderedFrames, 114u);
    EXPECT_EQ(sum.totalFrames, 124u);
    EXPECT_EQ(sum.pacerDroppedFrames, 4u);
    // The second window's minimum of 0 means no measurement and must not replace 21.
    EXPECT_EQ(sum.minHostProcessingLatency, 21);
    EXPECT_EQ(sum.maxHostProcessingLatency, 80);
    EXPECT_EQ(sum.totalDecodeTimeUs, 1500ull * 118);
    EXPECT_EQ(sum.measurementStartUs, 1000000u); // the first window's start
    EXPECT_EQ(sum.lastRtt, 14u);
    // The duration runs from the first window's start to the time passed in: 3000000 - 1000000 us
    // is 2 s, so 118 / 2 = 59 received and 114 / 2 = 57 rendered.
    EXPECT_DOUBLE_EQ(sum.receivedFps, 59.0); // over two seconds
    EXPECT_DOUBLE_EQ(sum.renderedFps, 57.0);

    // An estimate that isn't valid clears the round-trip time but leaves the variance alone.
    addVideoStats(VIDEO_STATS(), sum, 3000000, RttEstimate{});
    EXPECT_EQ(sum.lastRtt, 0u);
    EXPECT_EQ(sum.lastRttVariance, 4u); // kept from the last estimate
}

TEST(VideoStatsText, GoldenText) {
    VIDEO_STATS stats;
    addVideoStats(window(1000000, 60), stats, 2000000, RttEstimate{true, 12, 3});
    const VideoStreamInfo info{VFMT_HEVC_10BIT, true, true, 1920, 1080};
    char text[1024];
    const int length = formatVideoStats(stats, info, text, sizeof(text));
    // Network loss is 3 of 63 total frames, 4.76%; jitter loss is 2 of 60 decoded frames, 3.33%.
    // The stream's 63.00 FPS counts lost frames too.
    const std::string golden = "Video stream: 1920x1080 63.00 FPS (Codec: HEVC 10-bit HDR)\n"
                               "Incoming frame rate from network: 60.00 FPS\n"
                               "Decoding frame rate: 60.00 FPS\n"
                               "Rendering frame rate: 58.00 FPS\n"
                               "Host processing latency min/max/average: 2.1/5.5/3.0 ms\n"
                               "Frames dropped by your network connection: 4.76%\n"
                               "Frames dropped due to network jitter: 3.33%\n"
                               "Average network latency: 12 ms (variance: 3 ms)\n"
                               "Average decoding time: 1.50 ms\n"
                               "Average frame queue delay: 4.00 ms\n"
                               "Average rendering time (including monitor V-sync latency): 0.50 ms\n";
    EXPECT_EQ(std::string(text), golden);
    EXPECT_EQ(length, static_cast<int>(golden.size()));

    // A short buffer ends the text at the last group that fits whole.
    char shortText[120];
    // The first line takes 59 characters and the incoming rate 44 more, which would fit in 120.
    // It's still left out, because the three rate lines form one group of 107.
    formatVideoStats(stats, info, shortText, sizeof(shortText));
    EXPECT_EQ(std::string(shortText), golden.substr(0, golden.find("Incoming")));
    // Without a codec context, or a round-trip estimate, or frames drawn.
    VIDEO_STATS noRtt = stats;
    noRtt.lastRtt = 0;
    // The rendering rate still prints 58.00, as it was stored when the window was added. A zero
    // count drops everything after the host latency, the loss percentages included.
    noRtt.renderedFrames = 0;
    formatVideoStats(noRtt, VideoStreamInfo{VFMT_H264, false, false, 0, 0}, text, sizeof(text));
    EXPECT_EQ(std::string(text),
              "Incoming frame rate from network: 60.00 FPS\nDecoding frame rate: 60.00 FPS\n"
              "Rendering frame rate: 58.00 FPS\n"
              "Host processing latency min/max/average: 2.1/5.5/3.0 ms\n");
    // One rendered frame brings the last group back, where a round-trip time of 0 reads N/A.
    noRtt.renderedFrames = 1;
    formatVideoStats(noRtt, VideoStreamInfo{VFMT_H264, false, false, 0, 0}, text, sizeof(text));
    EXPECT_NE(std::string(text).find("Average network latency: N/A\n"), std::string::npos);
}

TEST(VideoStatsText, CodecNames) {
    const std::pair<int, const char*> sdr[] = {
        {VFMT_H264, "H.264"},
        {VFMT_H264_444, "H.264 4:4:4"},
        {VFMT_HEVC, "HEVC"},
        {VFMT_HEVC_10BIT, "HEVC 10-bit SDR"},
        {VFMT_HEVC_444, "HEVC 4:4:4"},
        {VFMT_HEVC_444_10BIT, "HEVC 10-bit SDR 4:4:4"},
        {VFMT_AV1, "AV1"},
        {VFMT_AV1_10BIT, "AV1 10-bit SDR"},
        {VFMT_AV1_444, "AV1 4:4:4"},
        {VFMT_AV1_444_10BIT, "AV1 10-bit SDR 4:4:4"},
        {0x0002, "UNKNOWN"},
    };
    // Without HDR, the 10-bit formats say SDR and the 8-bit ones name no range; a value that
    // matches no format gives UNKNOWN.
    for (const auto& [format, name] : sdr) {
        EXPECT_STREQ(videoCodecName(format, false), name);
    }
    EXPECT_STREQ(videoCodecName(VFMT_HEVC_444_10BIT, true), "HEVC 10-bit HDR 4:4:4");
    EXPECT_STREQ(videoCodecName(VFMT_AV1_10BIT, true), "AV1 10-bit HDR");
    EXPECT_STREQ(videoCodecName(VFMT_AV1_444_10BIT, true), "AV1 10-bit HDR 4:4:4");
    // The HDR flag changes nothing for an 8-bit format.
    EXPECT_STREQ(videoCodecName(VFMT_HEVC, true), "HEVC");
}

TEST(VideoStatsText, JsonKeysInOrderWithNulls) {
    VIDEO_STATS stats;
    addVideoStats(window(1000000, 60), stats, 2000000, RttEstimate{true, 12, 3});
    const QString full = StatsJson(stats, VideoStreamInfo{VFMT_H264, false, true, 1280, 720}, 19.5).toText();
    // Comparing the text pins the key order, and percentages keep full precision here, unlike in
    // the overlay.
    EXPECT_EQ(full.toStdString(),
              "{\"fps\":58,\"received_fps\":60,\"network_frame_drop_percent\":4.761904761904762,"
              "\"pacing_frame_drop_percent\":3.3333333333333335,\"decode_ms\":1.5,\"queue_ms\":4,"
              "\"render_ms\":0.5,\"host_processing_ms\":3,\"stream_rtt_ms\":12,\"stream_rtt_variance_ms\":3,"
              "\"width\":1280,\"height\":720,\"video_mbps\":19.5}");

    // With nothing counted, averages and percentages are null rather than 0, rates are 0, and
    // width and height are left out altogether.
    const QString empty = StatsJson(VIDEO_STATS(), VideoStreamInfo{}, 0).toText();
    EXPECT_EQ(empty.toStdString(),
              "{\"fps\":0,\"received_fps\":0,\"network_frame_drop_percent\":null,\"pacing_frame_drop_"
              "percent\":null,"
              "\"decode_ms\":null,\"queue_ms\":null,\"render_ms\":null,\"host_processing_ms\":null,"
              "\"stream_rtt_ms\":null,\"stream_rtt_variance_ms\":null,\"video_mbps\":0}");

    // The object form carries the same members.
    const QJsonObject object =
        StatsJson(stats, VideoStreamInfo{VFMT_H264, false, true, 1280, 720}, 19.5).toObject();
    // Object equality ignores key order, so this checks only the members and their values.
    EXPECT_EQ(QJsonDocument::fromJson(full.toUtf8()).object(), object);
    EXPECT_TRUE(object.value("stream_rtt_ms").isDouble());
}

} // namespace
