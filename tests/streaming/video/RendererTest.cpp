/*
 * Checks what renderers answer apart from drawing: how a frame's colour tags combine with the
 * stream's settings, which pixel formats suit a video format, when a frame counts as a format
 * change, and how the generic hardware backend opens its device and finds its capabilities. Most
 * of it runs on a recording renderer, with a small subclass that lets a test choose the stream's
 * colour answers. Tables of values drive the parameterised tests, with a new renderer for each
 * row. The format-change tests depend on the order of calls, because the renderer remembers the
 * values of the frame before. Tests that check log lines install the capture before the call that
 * writes them.
 */
#include "GenericHwAccelRenderer.h"
#include "IFFmpegRenderer.h"

#include "KeepDriversLoaded.h"
#include "RecordingRenderer.h"
#include "SdlLogCapture.h"
#include "StreamCore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

namespace {

// A renderer with the defaults of every slot but the stream colour answers.
class DefaultsRenderer : public twtest::RecordingRenderer {
  public:
    DefaultsRenderer(int colorspace, int range)
        : RecordingRenderer(0, true), colorspace(colorspace), range(range) {}
    // These two answers are the fallback: frameColorspace and frameIsFullRange turn to them when
    // the frame's own tag does not decide.
    int streamColorspace() override { return colorspace; }
    int streamColorRange() override { return range; }

  private:
    int colorspace;
    int range;
};

// The tag is FFmpeg's constant, while the stream's value and the expected one are COLORSPACE_
// constants. The two sets must not be compared with each other directly.
struct ColorCase {
    AVColorSpace tag;
    int streamColorspace;
    int expected;
};

class FrameColorspace : public ::testing::TestWithParam<ColorCase> {};

TEST_P(FrameColorspace, TaggedOrStream) {
    const ColorCase& c = GetParam();
    DefaultsRenderer renderer(c.streamColorspace, COLOR_RANGE_FULL);
    // An empty frame is enough, as the answer depends on the tag and the stream's setting and not
    // on pixels.
    AVFrame* frame = av_frame_alloc();
    frame->colorspace = c.tag;
    EXPECT_EQ(renderer.frameColorspace(frame), c.expected);
    av_frame_free(&frame);
}

// In the tagged rows the stream always names another space than the tag, so a renderer that
// ignored the tag would fail. Both BT.601 tags, BT470BG and SMPTE170M, give the same answer, and
// so do both BT.2020 ones. An unspecified tag, or RGB, which has no counterpart among the three,
// leaves the choice to the stream.
INSTANTIATE_TEST_SUITE_P(
    Tags, FrameColorspace,
    ::testing::Values(ColorCase{AVCOL_SPC_BT709, COLORSPACE_REC_601, COLORSPACE_REC_709},
                      ColorCase{AVCOL_SPC_BT470BG, COLORSPACE_REC_2020, COLORSPACE_REC_601},
                      ColorCase{AVCOL_SPC_SMPTE170M, COLORSPACE_REC_709, COLORSPACE_REC_601},
                      ColorCase{AVCOL_SPC_BT2020_NCL, COLORSPACE_REC_601, COLORSPACE_REC_2020},
                      ColorCase{AVCOL_SPC_BT2020_CL, COLORSPACE_REC_601, COLORSPACE_REC_2020},
                      ColorCase{AVCOL_SPC_UNSPECIFIED, COLORSPACE_REC_709, COLORSPACE_REC_709},
                      ColorCase{AVCOL_SPC_UNSPECIFIED, COLORSPACE_REC_601, COLORSPACE_REC_601},
                      ColorCase{AVCOL_SPC_RGB, COLORSPACE_REC_2020, COLORSPACE_REC_2020}));

struct RangeCase {
    AVColorRange tag;
    int streamRange;
    bool expected;
};

class FrameRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(FrameRange, TaggedOrStream) {
    const RangeCase& c = GetParam();
    DefaultsRenderer renderer(COLORSPACE_REC_601, c.streamRange);
    AVFrame* frame = av_frame_alloc();
    frame->color_range = c.tag;
    EXPECT_EQ(renderer.frameIsFullRange(frame), c.expected);
    av_frame_free(&frame);
}

// MPEG means limited range and JPEG full range. The two tagged rows set the stream to the
// opposite, which proves that the tag wins; the unspecified rows follow the stream both ways.
INSTANTIATE_TEST_SUITE_P(Tags, FrameRange,
                         ::testing::Values(RangeCase{AVCOL_RANGE_MPEG, COLOR_RANGE_FULL, false},
                                           RangeCase{AVCOL_RANGE_JPEG, COLOR_RANGE_LIMITED, true},
                                           RangeCase{AVCOL_RANGE_UNSPECIFIED, COLOR_RANGE_FULL, true},
                                           RangeCase{AVCOL_RANGE_UNSPECIFIED, COLOR_RANGE_LIMITED, false}));

TEST(RendererDefaults, SlotAnswers) {
    twtest::RecordingRenderer renderer(0, true);
    EXPECT_EQ(renderer.failureReason(), RF_NONE);
    EXPECT_EQ(renderer.decoderCapabilities(), 0);
    EXPECT_EQ(renderer.streamColorspace(), COLORSPACE_REC_601);
    EXPECT_EQ(renderer.streamColorRange(), COLOR_RANGE_FULL);
    EXPECT_TRUE(renderer.rendersDirectly());
    // Null arguments do here because these default answers do not look at the frame, the codec
    // context or the window change.
    EXPECT_TRUE(renderer.testRenderFrame(nullptr));
    EXPECT_TRUE(renderer.configureCodecContextInGetFormat(nullptr, AV_PIX_FMT_YUV420P));
    EXPECT_FALSE(renderer.handleWindowChange(nullptr));
    // The preferred format follows bit depth and chroma alone, not the codec: 8-bit 4:2:0 gives
    // YUV420P, 10-bit 4:2:0 gives P010, and 4:4:4 gives planar YUV444P or YUV444P10.
    EXPECT_EQ(renderer.preferredPixelFormat(VFMT_H264), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(renderer.preferredPixelFormat(VFMT_HEVC_10BIT), AV_PIX_FMT_P010);
    EXPECT_EQ(renderer.preferredPixelFormat(VFMT_AV1_444), AV_PIX_FMT_YUV444P);
    EXPECT_EQ(renderer.preferredPixelFormat(VFMT_HEVC_444_10BIT), AV_PIX_FMT_YUV444P10);
    // By default the preferred format is accepted; an 8-bit one is turned down for a 10-bit
    // stream.
    EXPECT_TRUE(renderer.acceptsPixelFormat(VFMT_AV1_10BIT, AV_PIX_FMT_P010));
    EXPECT_FALSE(renderer.acceptsPixelFormat(VFMT_AV1_10BIT, AV_PIX_FMT_YUV420P));
}

TEST(RendererTypeName, KnownAndUnknown) {
    EXPECT_STREQ(rendererTypeName(RT_UNKNOWN), "Unknown");
    EXPECT_STREQ(rendererTypeName(RT_VULKAN), "Vulkan (libplacebo)");
    EXPECT_STREQ(rendererTypeName(RT_DXVA2), "DXVA2 (D3D9)");
    EXPECT_STREQ(rendererTypeName(RT_VT_METAL), "VideoToolbox (Metal)");
    // Numbers outside the known types must give the fallback name too, also negative ones, instead
    // of indexing past a table.
    EXPECT_STREQ(rendererTypeName(13), "Unknown");
    EXPECT_STREQ(rendererTypeName(-1), "Unknown");
}

// frameFormatChanged: the first frame, then a change in each of the eight values, then the same again.
struct FormatChange {
    const char* name;
    // Must set its field to something other than what baseFrame gives it; otherwise the check
    // after the change would fail.
    std::function<void(AVFrame*)> change;
};

class FrameFormatChanged : public ::testing::TestWithParam<FormatChange> {};

// Gives all eight compared values a definite setting, so a row changes exactly one of them. No
// buffers are attached because only these fields matter. The caller frees the frame.
AVFrame* baseFrame() {
    AVFrame* frame = av_frame_alloc();
    frame->width = 1280;
    frame->height = 720;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->chroma_location = AVCHROMA_LOC_LEFT;
    return frame;
}

TEST_P(FrameFormatChanged, ReportsEachChangeOnce) {
    twtest::RecordingRenderer renderer(0, true);
    AVFrame* frame = baseFrame();
    EXPECT_TRUE(renderer.frameFormatChanged(frame));
    EXPECT_FALSE(renderer.frameFormatChanged(frame));
    // The same frame object is altered in place. The renderer therefore has to keep copies of the
    // values: a stored pointer would compare the frame with itself and never see a change.
    GetParam().change(frame);
    EXPECT_TRUE(renderer.frameFormatChanged(frame));
    EXPECT_FALSE(renderer.frameFormatChanged(frame));
    av_frame_free(&frame);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FrameFormatChanged,
    ::testing::Values(FormatChange{"width", [](AVFrame* f) { f->width = 1920; }},
                      FormatChange{"height", [](AVFrame* f) { f->height = 1080; }},
                      FormatChange{"format", [](AVFrame* f) { f->format = AV_PIX_FMT_NV12; }},
                      FormatChange{"range", [](AVFrame* f) { f->color_range = AVCOL_RANGE_JPEG; }},
                      FormatChange{"primaries", [](AVFrame* f) { f->color_primaries = AVCOL_PRI_BT2020; }},
                      FormatChange{"transfer", [](AVFrame* f) { f->color_trc = AVCOL_TRC_SMPTE2084; }},
                      FormatChange{"colorspace", [](AVFrame* f) { f->colorspace = AVCOL_SPC_BT2020_NCL; }},
                      FormatChange{"chroma", [](AVFrame* f) { f->chroma_location = AVCHROMA_LOC_TOPLEFT; }}),
    [](const ::testing::TestParamInfo<FormatChange>& info) { return std::string(info.param.name); });

// A first frame with nothing set (no size, no format, nothing tagged) is still the first frame.
TEST(FrameFormatChanged, AllUnsetFirstFrameIsAChange) {
    twtest::RecordingRenderer renderer(0, true);
    AVFrame* frame = av_frame_alloc();
    // With size 0, no format and unspecified tags, the frame may equal the renderer's own starting
    // values. The first call must answer true all the same, so a comparison of values alone is not
    // enough.
    frame->format = AV_PIX_FMT_NONE;
    EXPECT_TRUE(renderer.frameFormatChanged(frame));
    EXPECT_FALSE(renderer.frameFormatChanged(frame));
    av_frame_free(&frame);
}

// A Vulkan hardware frame on lavapipe counts with the software format of its frames context.
TEST(FrameFormatChanged, HardwareFrameUsesItsSoftwareFormat) {
    twtest::keepVulkanDriverLoaded();
    AVBufferRef* device = nullptr;
    ASSERT_EQ(av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VULKAN, nullptr, nullptr, 0), 0);
    // Format, software format and size have to be set before av_hwframe_ctx_init. The frame takes
    // its own reference to the frames context, so the local one can be dropped before returning.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    auto makeHwFrame = [&](AVPixelFormat softwareFormat) {
        AVBufferRef* frames = av_hwframe_ctx_alloc(device);
        auto* context = reinterpret_cast<AVHWFramesContext*>(frames->data);
        context->format = AV_PIX_FMT_VULKAN;
        context->sw_format = softwareFormat;
        context->width = 256;
        context->height = 144;
        EXPECT_EQ(av_hwframe_ctx_init(frames), 0);
        AVFrame* frame = av_frame_alloc();
        EXPECT_EQ(av_hwframe_get_buffer(frames, frame, 0), 0);
        av_buffer_unref(&frames);
        return frame;
    };
    twtest::RecordingRenderer renderer(0, true);
    AVFrame* nv12 = makeHwFrame(AV_PIX_FMT_NV12);
    ASSERT_EQ(nv12->format, AV_PIX_FMT_VULKAN);
    EXPECT_TRUE(renderer.frameFormatChanged(nv12));
    EXPECT_FALSE(renderer.frameFormatChanged(nv12));
    // The same size and pixel format as a software frame: NV12 either way.
    AVFrame* software = av_frame_alloc();
    software->width = 256;
    software->height = 144;
    software->format = AV_PIX_FMT_NV12;
    // Copying the tags leaves the hardware format as the one difference between the two frames,
    // and that must not count.
    software->color_range = nv12->color_range;
    software->color_primaries = nv12->color_primaries;
    software->color_trc = nv12->color_trc;
    software->colorspace = nv12->colorspace;
    software->chroma_location = nv12->chroma_location;
    EXPECT_FALSE(renderer.frameFormatChanged(software));
    AVFrame* p010 = makeHwFrame(AV_PIX_FMT_P010);
    // Both hardware frames have AV_PIX_FMT_VULKAN as their format, so this change is visible only
    // through the software format, P010 after NV12.
    EXPECT_TRUE(renderer.frameFormatChanged(p010));
    av_frame_free(&software);
    av_frame_free(&nv12);
    av_frame_free(&p010);
    av_buffer_unref(&device);
}

TEST(GenericHwAccelRenderer, VulkanDeviceOpensAndIsNoDirectRenderer) {
    twtest::keepVulkanDriverLoaded();
    twtest::SdlLogCapture::install();
    GenericHwAccelRenderer renderer(AV_HWDEVICE_TYPE_VULKAN);
    EXPECT_EQ(renderer.getRendererType(), RT_UNKNOWN);
    EXPECT_STREQ(rendererTypeName(renderer.getRendererType()), "Unknown");
    EXPECT_FALSE(renderer.rendersDirectly());
    ASSERT_TRUE(renderer.initialize(nullptr)) << twtest::SdlLogCapture::dump();
    // A context without a codec will do, as only the device reference that configureCodecContext
    // attaches is examined. avcodec_free_context releases that reference.
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    EXPECT_TRUE(renderer.configureCodecContext(context, nullptr));
    ASSERT_NE(context->hw_device_ctx, nullptr);
    EXPECT_EQ(reinterpret_cast<AVHWDeviceContext*>(context->hw_device_ctx->data)->type,
              AV_HWDEVICE_TYPE_VULKAN);
    EXPECT_TRUE(twtest::SdlLogCapture::contains("Using generic FFmpeg hwaccel backend (type: "));
    avcodec_free_context(&context);
}

// Holds on a machine where FFmpeg cannot open a CUDA device. The failure is reported by the return
// value and the log, while the failure reason stays RF_NONE. The error text after the colon is
// left open, since it depends on the system.
TEST(GenericHwAccelRenderer, CudaDeviceFailsWithItsLogLine) {
    twtest::SdlLogCapture::install();
    GenericHwAccelRenderer renderer(AV_HWDEVICE_TYPE_CUDA);
    EXPECT_FALSE(renderer.initialize(nullptr));
    EXPECT_EQ(renderer.failureReason(), RF_NONE);
    const std::string prefix =
        "av_hwdevice_ctx_create(" + std::to_string(AV_HWDEVICE_TYPE_CUDA) + ") failed: ";
    EXPECT_TRUE(twtest::SdlLogCapture::contains(prefix)) << twtest::SdlLogCapture::dump();
}

struct CapsCase {
    const char* value; // null: unset
    int expected;
    const char* logLine;
};

class GenericHwAccelCaps : public ::testing::TestWithParam<CapsCase> {};

// The environment belongs to the whole process, so the variable is set or removed before the
// renderer exists and removed again at the end, to keep one row from leaking into the next.
TEST_P(GenericHwAccelCaps, FromTheEnvironment) {
    const CapsCase& c = GetParam();
    if (c.value != nullptr) {
        setenv("GENHWACCEL_CAPS", c.value, 1);
    } else {
        unsetenv("GENHWACCEL_CAPS");
    }
    twtest::SdlLogCapture::install();
    GenericHwAccelRenderer renderer(AV_HWDEVICE_TYPE_VULKAN);
    EXPECT_EQ(renderer.decoderCapabilities(), c.expected);
    EXPECT_EQ(twtest::SdlLogCapture::count(c.logLine), 1) << twtest::SdlLogCapture::dump();
    unsetenv("GENHWACCEL_CAPS");
}

// The value is read as decimal but logged in hexadecimal: 66 is 64 + 2, or 0x42, hence the 42 in
// the expected line. A value that is no number, such as "fast", is treated like an unset variable.
INSTANTIATE_TEST_SUITE_P(
    Values, GenericHwAccelCaps,
    ::testing::Values(
        CapsCase{nullptr, 0, "Assuming default decoder capabilities. Set GENHWACCEL_CAPS to override."},
        CapsCase{"4", CAPABILITY_RFI_HEVC, "Using GENHWACCEL_CAPS for decoder capabilities: 4"},
        CapsCase{"66", CAPABILITY_RFI_H264 | CAPABILITY_RFI_AV1,
                 "Using GENHWACCEL_CAPS for decoder capabilities: 42"},
        CapsCase{"fast", 0, "Assuming default decoder capabilities. Set GENHWACCEL_CAPS to override."}));

} // namespace
