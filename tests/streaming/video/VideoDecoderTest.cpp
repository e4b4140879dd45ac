// The decoder's search over real FFmpeg decoders and the SDL renderer, as the session's probes run it,
// in a hidden test window of a private Xvfb display.
#include "DisplayGeometry.h"
#include "FFmpegVideoDecoder.h"
#include "StreamingPreferences.h"
#include "TestFrames.h"

#include "SdlLogCapture.h"
#include "VideoTestDisplay.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

// Lower-case hexadecimal without prefix or padding, as the decoder's log lines print a format; 26
// becomes "1a". The buffer has ample room for the 8 digits of a 32-bit int.
std::string hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Sets an environment variable for one test.
class ScopedEnv {
  public:
    // Keeps the pointer and not a copy of the name, so the name must outlive the object; the tests
    // pass string literals.
    ScopedEnv(const char* name, const char* value) : name(name) { qputenv(name, value); }
    // Removes the variable instead of restoring an earlier value, so a value set outside the test
    // is gone afterwards.
    ~ScopedEnv() { qunsetenv(name); }
    // A copy would unset the variable when it is destroyed, while the first object still relies on
    // it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name;
};

// Gives each test a hidden window and a log capture. The search reports its choices mainly through
// log lines, so many tests count messages besides checking the result of initialize.
class VideoDecoderProbe : public VideoDisplayTest {
  protected:
    void SetUp() override {
        VideoDisplayTest::SetUp();
        window = DisplayGeometry::createTestWindow();
        ASSERT_NE(window, nullptr) << SDL_GetError();
        twtest::SdlLogCapture::install();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the window may still be
        // null here.
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }

    // Builds the request for a probe of a 1920x1080 stream at 60 frames per second. Fields not
    // named here stay zero. The result borrows the fixture's window, so it must not be used after
    // TearDown.
    DECODER_PARAMETERS params(int videoFormat, int selection = StreamingPreferences::VDS_AUTO) {
        DECODER_PARAMETERS p = {};
        p.window = window;
        p.decoderSelection = selection;
        p.rendererSelection = StreamingPreferences::RS_PROBE_ONLY;
        p.videoFormat = videoFormat;
        p.width = 1920;
        p.height = 1080;
        p.frameRate = 60;
        p.probeOnly = true;
        return p;
    }

    SDL_Window* window = nullptr;
};

struct ProbeCase {
    const char* name;
    int videoFormat;
};

// Uses WithParamInterface because VideoDecoderProbe already brings in the ::testing::Test base;
// TestWithParam would add a second one.
class ProbeTable : public VideoDecoderProbe, public ::testing::WithParamInterface<ProbeCase> {};

// Every 8-bit format finds a software decoder with the SDL renderer, and answers as one.
TEST_P(ProbeTable, SoftwareDecoderWithSdlRenderer) {
    FFmpegVideoDecoder decoder(true);
    DECODER_PARAMETERS p = params(GetParam().videoFormat);
    ASSERT_TRUE(decoder.initialize(&p)) << twtest::SdlLogCapture::dump();
    EXPECT_FALSE(decoder.hasHardwareAcceleration());
    ASSERT_NE(decoder.backendRenderer(), nullptr);
    EXPECT_STREQ(rendererTypeName(decoder.backendRenderer()->getRendererType()), "SDL");
    // The expected slice count is one per CPU, at most 4, and sits from bit 24 upwards: 2 CPUs
    // give 0x2000000, 8 CPUs give 0x4000000.
    const int slices = std::min(SDL_GetCPUCount(), 4);
    EXPECT_EQ(decoder.decoderCapabilities(),
              CAPABILITY_RFI_HEVC | CAPABILITY_RFI_AV1 | CAPABILITY_PULL_RENDERER | (slices << 24));
    EXPECT_EQ(decoder.maximumResolution(), QSize(0, 0));
    EXPECT_FALSE(decoder.rendererAlwaysFullScreen());
    EXPECT_FALSE(decoder.supportsHdr());
}

// Forced hardware decoding finds nothing on a machine whose FFmpeg devices no renderer here takes.
TEST_P(ProbeTable, ForcedHardwareFails) {
    FFmpegVideoDecoder decoder(true);
    DECODER_PARAMETERS p = params(GetParam().videoFormat, StreamingPreferences::VDS_FORCE_HARDWARE);
    EXPECT_FALSE(decoder.initialize(&p));
    // Exactly one line is expected: the search goes through several passes, but reports its
    // failure once, at the end.
    EXPECT_EQ(twtest::SdlLogCapture::count("Unable to find working decoder for format: " +
                                           hex(GetParam().videoFormat)),
              1);
}

INSTANTIATE_TEST_SUITE_P(Formats, ProbeTable,
                         ::testing::Values(ProbeCase{"H264", VFMT_H264}, ProbeCase{"H264_444", VFMT_H264_444},
                                           ProbeCase{"HEVC", VFMT_HEVC}, ProbeCase{"HEVC_444", VFMT_HEVC_444},
                                           ProbeCase{"AV1", VFMT_AV1}, ProbeCase{"AV1_444", VFMT_AV1_444}),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) {
                             return std::string(info.param.name);
                         });

class TenBitProbe : public VideoDecoderProbe, public ::testing::WithParamInterface<int> {};

// The SDL renderer refuses 10-bit streams; the Vulkan renderer takes them, on lavapipe only when
// "PLVK_ALLOW_SOFTWARE" is "1".
TEST_P(TenBitProbe, OnlyTheVulkanRendererTakesThem) {
    {
        // The first search runs without the variable and must fail. The second uses a new decoder,
        // so nothing kept from the failed attempt can influence it.
        FFmpegVideoDecoder decoder(true);
        DECODER_PARAMETERS p = params(GetParam());
        EXPECT_FALSE(decoder.initialize(&p));
        EXPECT_EQ(
            twtest::SdlLogCapture::count("Unable to find working decoder for format: " + hex(GetParam())), 1);
    }
    setenv("PLVK_ALLOW_SOFTWARE", "1", 1);
    FFmpegVideoDecoder decoder(true);
    DECODER_PARAMETERS p = params(GetParam());
    const bool found = decoder.initialize(&p);
    // Unset before the assertion, because a failing ASSERT_TRUE leaves the test at once and the
    // variable would then leak into later tests.
    unsetenv("PLVK_ALLOW_SOFTWARE");
    ASSERT_TRUE(found) << twtest::SdlLogCapture::dump();
    EXPECT_STREQ(rendererTypeName(decoder.backendRenderer()->getRendererType()), "Vulkan (libplacebo)");
    EXPECT_TRUE(decoder.supportsHdr());
}

INSTANTIATE_TEST_SUITE_P(Formats, TenBitProbe,
                         ::testing::Values(VFMT_HEVC_10BIT, VFMT_HEVC_444_10BIT, VFMT_AV1_10BIT,
                                           VFMT_AV1_444_10BIT));

TEST_F(VideoDecoderProbe, HintNamingNoDecoderFallsBackToTheSearch) {
    ScopedEnv hint("H264_DECODER_HINT", "no_such_decoder");
    FFmpegVideoDecoder decoder(true);
    DECODER_PARAMETERS p = params(VFMT_H264);
    EXPECT_TRUE(decoder.initialize(&p));
    EXPECT_EQ(twtest::SdlLogCapture::count(
                  "Custom H.264 decoder (H264_DECODER_HINT) failed to load: no_such_decoder"),
              1);
}

TEST_F(VideoDecoderProbe, HintIsHonouredUnderForcedHardware) {
    ScopedEnv hint("H264_DECODER_HINT", "h264");
    FFmpegVideoDecoder decoder(true);
    DECODER_PARAMETERS p = params(VFMT_H264, StreamingPreferences::VDS_FORCE_HARDWARE);
    // The hint names a software decoder. A forced hardware search without a hint fails here, as
    // ForcedHardwareFails shows, so success can only come from the hint, which is tried regardless
    // of the selection.
    EXPECT_TRUE(decoder.initialize(&p)) << twtest::SdlLogCapture::dump();
    EXPECT_EQ(twtest::SdlLogCapture::count("Using custom H.264 decoder (H264_DECODER_HINT): h264"), 1);
}

TEST_F(VideoDecoderProbe, HintOfAnotherFamilyIsIgnored) {
    ScopedEnv hint("HEVC_DECODER_HINT", "no_such_decoder");
    FFmpegVideoDecoder decoder(true);
    DECODER_PARAMETERS p = params(VFMT_H264, StreamingPreferences::VDS_FORCE_HARDWARE);
    // The failure is the normal result of forced hardware decoding for H.264. The point is the
    // next check: the HEVC variable must not even be mentioned in the log.
    EXPECT_FALSE(decoder.initialize(&p));
    EXPECT_FALSE(twtest::SdlLogCapture::contains("HEVC_DECODER_HINT"));
}

TEST_F(VideoDecoderProbe, DecoderCapsOverrideReplacesTheAnswer) {
    FFmpegVideoDecoder decoder(true);
    DECODER_PARAMETERS p = params(VFMT_HEVC);
    ASSERT_TRUE(decoder.initialize(&p));
    // Set after initialize on purpose: the override is read when the capabilities are asked for,
    // not during the search.
    ScopedEnv caps("DECODER_CAPS", "3");
    // The value replaces the decoder's own answer, including the slice count in the top byte, but
    // the pull-renderer flag is still added.
    EXPECT_EQ(decoder.decoderCapabilities(), 3 | CAPABILITY_PULL_RENDERER);
    EXPECT_EQ(twtest::SdlLogCapture::count("Using decoder capability override: 0x3"), 1);
}

// The option string reaches the codec: an option the decoder does not know is left in the dictionary,
// a known one changes the context.
TEST_F(VideoDecoderProbe, AvOptionsOverrideIsApplied) {
    // FFmpeg's list syntax: key=value pairs separated by colons. The value nokey discards only
    // frames that are not key frames, so a key frame still decodes.
    ScopedEnv options("H264_AVOPTIONS", "skip_loop_filter=all:skip_frame=nokey");
    FFmpegVideoDecoder decoder(true);
    DECODER_PARAMETERS p = params(VFMT_H264, StreamingPreferences::VDS_FORCE_SOFTWARE);
    EXPECT_TRUE(decoder.initialize(&p)) << twtest::SdlLogCapture::dump();
    EXPECT_EQ(twtest::SdlLogCapture::count(
                  "Applying FFmpeg option overrides for h264: skip_loop_filter=all:skip_frame=nokey"),
              1);
}

// A renderer double that fails its initialize with a scripted reason, for the search rules no
// renderer of this machine triggers.
class ScriptedRenderer : public IFFmpegRenderer {
  public:
    ScriptedRenderer(RendererType type, int reason) : IFFmpegRenderer(type), reason(reason) {}
    bool initialize(PDECODER_PARAMETERS) override {
        // The reason must be stored before returning false, since the search reads it afterwards
        // to decide whether this renderer type or the whole codec is given up.
        initFailureReason = reason;
        return false;
    }
    // Since initialize always fails, this method and drawFrame serve only to make the class
    // concrete.
    bool configureCodecContext(AVCodecContext*, AVDictionary**) override { return true; }
    void drawFrame(AVFrame*) override {}

  private:
    const int reason;
};

// The decoder with a scripted renderer factory for the hardware configurations: the script gives
// each configuration's renderer type and failure, and the calls are counted per pass and codec.
class ScriptedDecoder : public FFmpegVideoDecoder {
  public:
    using Script = std::function<IFFmpegRenderer*(const AVCodecHWConfig*, int pass)>;
    explicit ScriptedDecoder(Script script) : FFmpegVideoDecoder(true), script(std::move(script)) {}
    // The key is the pass number, and calls for all codecs add up under it. Reading a pass that
    // never ran through operator[] gives 0, so tests can query it without a check.
    std::map<int, int> callsPerPass;

  protected:
    // Replaces the creation of real hardware renderers. The call is counted before the script
    // runs, so it counts whatever the script returns. The tests leave deleting the renderer to the
    // decoder.
    IFFmpegRenderer* createHwAccelRenderer(const AVCodecHWConfig* config, int pass) override {
        callsPerPass[pass] += 1;
        return script(config, pass);
    }

  private:
    Script script;
};

// Counts by asking for index 0, 1, 2 and so on until avcodec_get_hw_config returns null past the
// last entry. The name must belong to a decoder that the linked FFmpeg has.
int hwConfigCount(const char* codecName) {
    const AVCodec* codec = avcodec_find_decoder_by_name(codecName);
    int count = 0;
    while (avcodec_get_hw_config(codec, count) != nullptr) {
        count += 1;
    }
    return count;
}

TEST_F(VideoDecoderProbe, NeverRetryRendererIsSkippedInLaterAttempts) {
    // Two configurations are needed because the first one's failure bars the type and only a
    // further one can be skipped for it.
    ASSERT_GE(hwConfigCount("h264"), 2) << "the h264 decoder needs two hardware configurations here";
    ScriptedDecoder decoder(
        [](const AVCodecHWConfig*, int) { return new ScriptedRenderer(RT_VAAPI, RF_NEVER_RETRY); });
    DECODER_PARAMETERS p = params(VFMT_H264, StreamingPreferences::VDS_FORCE_HARDWARE);
    EXPECT_FALSE(decoder.initialize(&p));
    // One line although each configuration would get the same type: after the first failure the
    // type is remembered and no longer initialized.
    EXPECT_EQ(twtest::SdlLogCapture::count("'VAAPI' failed to initialize. It will not be tried again."), 1);
    EXPECT_GE(twtest::SdlLogCapture::count("Skipping 'VAAPI' due to prior failure"), 1);
}

TEST_F(VideoDecoderProbe, PlainFailureIsTriedAgain) {
    ScriptedDecoder decoder(
        [](const AVCodecHWConfig*, int) { return new ScriptedRenderer(RT_VAAPI, RF_NONE); });
    DECODER_PARAMETERS p = params(VFMT_H264, StreamingPreferences::VDS_FORCE_HARDWARE);
    EXPECT_FALSE(decoder.initialize(&p));
    EXPECT_FALSE(twtest::SdlLogCapture::contains("due to prior failure"));
    EXPECT_FALSE(twtest::SdlLogCapture::contains("will not be tried again"));
    // Every pass asks again for every configuration of the h264 decoder.
    EXPECT_GE(decoder.callsPerPass[1], hwConfigCount("h264"));
    EXPECT_GE(decoder.callsPerPass[2], hwConfigCount("h264"));
}

// No hardware support ends the codec's configurations at the first one and keeps it out of the
// later passes.
TEST_F(VideoDecoderProbe, NoHardwareSupportEndsTheCodec) {
    // With a single configuration there would be no remaining one to skip, and the test would
    // prove nothing.
    ASSERT_GE(hwConfigCount("h264"), 2);
    ScriptedDecoder decoder(
        [](const AVCodecHWConfig*, int) { return new ScriptedRenderer(RT_UNKNOWN, RF_NO_HW_SUPPORT); });
    DECODER_PARAMETERS p = params(VFMT_H264, StreamingPreferences::VDS_FORCE_HARDWARE);
    EXPECT_FALSE(decoder.initialize(&p));
    const int skipped = twtest::SdlLogCapture::count(
        "Skipping remaining hwaccels due lack of hardware support for specified codec");
    EXPECT_GE(skipped, 1);
    // One attempt per software codec with configurations in pass 0, one per hardware codec's own search;
    // none in passes 1 and 2 of the software codecs.
    EXPECT_EQ(decoder.callsPerPass[1] + decoder.callsPerPass[2], 0);
    // Each renderer made in pass 0 is matched by one skip line. A codec that went on to its second
    // configuration without such a line would make the calls outnumber the lines.
    EXPECT_EQ(decoder.callsPerPass[0], skipped);
}

// Each embedded frame is a 1280 x 720 key frame that libavcodec decodes with the expected profile.
struct FrameCase {
    const char* name;
    int videoFormat;
    AVCodecID codec;
    int profile;
    // Needed besides the profile, which does not settle the bit depth: FF_PROFILE_HEVC_REXT covers
    // both the 8-bit and the 10-bit 4:4:4 frame, and FF_PROFILE_AV1_MAIN both 4:2:0 ones.
    AVPixelFormat pixelFormat;
};

// Needs no window or display, since the frames go straight to libavcodec and not through the
// decoder's search.
class EmbeddedTestFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(EmbeddedTestFrame, DecodesTo1280x720) {
    const FrameCase& c = GetParam();
    const TestFrame testFrame = testFrameFor(c.videoFormat);
    ASSERT_NE(testFrame.data, nullptr);
    // AV1 is looked up by name because a lookup by id may return FFmpeg's own av1 decoder, which
    // cannot decode without hardware acceleration.
    const AVCodec* codec =
        c.codec == AV_CODEC_ID_AV1 ? avcodec_find_decoder_by_name("libdav1d") : avcodec_find_decoder(c.codec);
    ASSERT_NE(codec, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    // The packet only borrows the embedded bytes: it has no buffer reference, so av_packet_free
    // leaves them alone. The const_cast is needed because the field is not const; the decoder only
    // reads the input.
    packet->data = const_cast<uint8_t*>(testFrame.data);
    packet->size = testFrame.size;
    AVFrame* frame = av_frame_alloc();
    ASSERT_EQ(avcodec_send_packet(context, packet), 0);
    int result = avcodec_receive_frame(context, frame);
    // A decoder may hold a picture back and ask for more input first. The null packet starts
    // draining, which makes it release what it holds; after that the context accepts no further
    // packets, which is fine as it is freed below.
    if (result == AVERROR(EAGAIN)) {
        avcodec_send_packet(context, nullptr);
        result = avcodec_receive_frame(context, frame);
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(frame->width, 1280);
    EXPECT_EQ(frame->height, 720);
    EXPECT_EQ(frame->format, c.pixelFormat);
    EXPECT_TRUE(frame->key_frame);
    EXPECT_EQ(context->profile, c.profile);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EmbeddedTestFrame,
    ::testing::Values(
        FrameCase{"H264", VFMT_H264, AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH, AV_PIX_FMT_YUV420P},
        FrameCase{"H264_444", VFMT_H264_444, AV_CODEC_ID_H264, FF_PROFILE_H264_HIGH_444_PREDICTIVE,
                  AV_PIX_FMT_YUV444P},
        FrameCase{"HEVC", VFMT_HEVC, AV_CODEC_ID_HEVC, FF_PROFILE_HEVC_MAIN, AV_PIX_FMT_YUV420P},
        FrameCase{"HEVC_10BIT", VFMT_HEVC_10BIT, AV_CODEC_ID_HEVC, FF_PROFILE_HEVC_MAIN_10,
                  AV_PIX_FMT_YUV420P10},
        FrameCase{"HEVC_444", VFMT_HEVC_444, AV_CODEC_ID_HEVC, FF_PROFILE_HEVC_REXT, AV_PIX_FMT_YUV444P},
        FrameCase{"HEVC_444_10BIT", VFMT_HEVC_444_10BIT, AV_CODEC_ID_HEVC, FF_PROFILE_HEVC_REXT,
                  AV_PIX_FMT_YUV444P10},
        FrameCase{"AV1", VFMT_AV1, AV_CODEC_ID_AV1, FF_PROFILE_AV1_MAIN, AV_PIX_FMT_YUV420P},
        FrameCase{"AV1_10BIT", VFMT_AV1_10BIT, AV_CODEC_ID_AV1, FF_PROFILE_AV1_MAIN, AV_PIX_FMT_YUV420P10},
        FrameCase{"AV1_444", VFMT_AV1_444, AV_CODEC_ID_AV1, FF_PROFILE_AV1_HIGH, AV_PIX_FMT_YUV444P},
        FrameCase{"AV1_444_10BIT", VFMT_AV1_444_10BIT, AV_CODEC_ID_AV1, FF_PROFILE_AV1_HIGH,
                  AV_PIX_FMT_YUV444P10}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

} // namespace
