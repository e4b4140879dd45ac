// The SDL renderer on a real SDL window of a private Xvfb display: what it draws (screenshots compared
// by SSIM with the source frames), its creation rules, and the locked NV copy.
#include "SdlRenderer.h"
#include "DisplayGeometry.h"
#include "NvTextureCopy.h"
#include "SessionHooks.h"
#include "StatusOverlays.h"
#include "StreamCore.h"

#include "KeepDriversLoaded.h"
#include "Screenshot.h"
#include "SdlLogCapture.h"
#include "VideoTestDisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace {

// 1.0 would mean identical pictures. Turning YUV into the screen's RGB rounds values and
// interpolates chroma, so a little loss has to be allowed.
constexpr double kMinimumSsim = 0.95;

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

class SdlRendererTest : public VideoDisplayTest {
  protected:
    // The base class goes first because it provides the display that the windows of these tests
    // open on.
    void SetUp() override {
        VideoDisplayTest::SetUp();
        twtest::keepGlDriverLoaded();
        twtest::SdlLogCapture::install();
    }
    // The renderer goes before the window it draws on, since SDL ties a renderer to its window.
    // Clearing the hooks keeps one test's session from reaching the next.
    void TearDown() override {
        renderer.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        VideoSession::setHooks(nullptr);
    }

    // A shown stream window at the top left of the display, with the stream window's flags.
    void openWindow(int width, int height) {
        window = SDL_CreateWindow("stream", 0, 0, width, height,
                                  SDL_WINDOW_SHOWN | DisplayGeometry::platformWindowFlags());
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }

    // Takes the window from the fixture, so openWindow has to come first. The stream stays 640 x
    // 360 whatever the window's size, which is what the letterbox test builds on.
    DECODER_PARAMETERS params(int videoFormat, bool vsync = false, bool probeOnly = false) {
        DECODER_PARAMETERS p = {};
        p.window = window;
        p.videoFormat = videoFormat;
        p.width = 640;
        p.height = 360;
        p.frameRate = 60;
        p.vsyncEnabled = vsync;
        p.probeOnly = probeOnly;
        return p;
    }

    // Runs both steps of the creation, initialize and then afterRendererChosen, so the tests draw
    // with a renderer that is fully set up.
    void createRenderer(int videoFormat, bool vsync = false) {
        renderer = std::make_unique<SdlRenderer>();
        DECODER_PARAMETERS p = params(videoFormat, vsync);
        ASSERT_TRUE(renderer->initialize(&p)) << twtest::SdlLogCapture::dump();
        renderer->afterRendererChosen();
    }

    // The source is the name of an FFmpeg test source: testsrc2 is a detailed moving pattern, in
    // which a shifted or wrongly coloured picture lowers the SSIM clearly. A failure is only
    // recorded here, as ASSERT cannot be used in a function with a return value, so callers check
    // for null again.
    FramePtr sourceFrame(AVPixelFormat format, int width = 640, int height = 360,
                         const std::string& source = "testsrc2") {
        twtest::SourceFrameSpec spec;
        spec.source = source;
        spec.format = format;
        spec.width = width;
        spec.height = height;
        std::string error;
        FramePtr frame(twtest::makeSourceFrame(spec, &error));
        EXPECT_NE(frame, nullptr) << error;
        return frame;
    }

    twtest::Screenshot grab() {
        twtest::Screenshot shot;
        std::string error;
        EXPECT_TRUE(twtest::grabWindow(display->display(), window, &shot, &error)) << error;
        return shot;
    }

    // The rectangle is where in the screenshot the frame should have landed, so a picture in the
    // wrong place fails as well as one with wrong colours.
    void expectMatches(const AVFrame* frame, const twtest::Screenshot& shot, const SDL_Rect& rect) {
        std::string error;
        const double ssim = twtest::ssimOfRect(frame, shot, rect, &error);
        EXPECT_GE(ssim, kMinimumSsim) << error;
    }

    // A plain pointer that the fixture owns. Null means that no window is open, and TearDown then
    // skips it.
    SDL_Window* window = nullptr;
    std::unique_ptr<SdlRenderer> renderer;
};

struct ScreenshotCase {
    const char* name;
    int videoFormat;
    AVPixelFormat pixelFormat;
};

// The fixture already derives from GoogleTest's Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class SdlScreenshot : public SdlRendererTest, public ::testing::WithParamInterface<ScreenshotCase> {};

TEST_P(SdlScreenshot, MatchesTheFrame) {
    // The window has exactly the size of the frame, so no scaling blurs the comparison.
    openWindow(640, 360);
    createRenderer(GetParam().videoFormat);
    FramePtr frame = sourceFrame(GetParam().pixelFormat);
    ASSERT_NE(frame, nullptr);
    renderer->drawFrame(frame.get());
    expectMatches(frame.get(), grab(), SDL_Rect{0, 0, 640, 360});
}

INSTANTIATE_TEST_SUITE_P(Formats, SdlScreenshot,
                         ::testing::Values(ScreenshotCase{"YUV420P", VFMT_H264, AV_PIX_FMT_YUV420P},
                                           ScreenshotCase{"NV12", VFMT_H264, AV_PIX_FMT_NV12},
                                           ScreenshotCase{"YUV444P", VFMT_H264_444, AV_PIX_FMT_YUV444P}),
                         [](const ::testing::TestParamInfo<ScreenshotCase>& info) {
                             return std::string(info.param.name);
                         });

// A 4:4:4 frame goes through the CPU conversion, which is set up (and logged) once for its texture.
TEST_F(SdlRendererTest, CpuConversionIsLoggedOnce) {
    openWindow(640, 360);
    createRenderer(VFMT_H264_444);
    FramePtr frame = sourceFrame(AV_PIX_FMT_YUV444P);
    ASSERT_NE(frame, nullptr);
    renderer->drawFrame(frame.get());
    // The second draw would log the line again if the conversion were set up per frame.
    renderer->drawFrame(frame.get());
    EXPECT_EQ(twtest::SdlLogCapture::count(
                  "Performing color conversion on CPU due to lack of SDL support for format: yuv444p"),
              1);
}

// A frame narrower than the window is centred between pure black bars.
TEST_F(SdlRendererTest, LetterboxedFrameHasBlackBars) {
    openWindow(800, 360);
    createRenderer(VFMT_H264);
    FramePtr frame = sourceFrame(AV_PIX_FMT_YUV420P);
    ASSERT_NE(frame, nullptr);
    renderer->drawFrame(frame.get());
    const twtest::Screenshot shot = grab();
    ASSERT_EQ(shot.width, 800);
    // 800 - 640 leaves 160 columns, 80 on each side, so the picture starts at x = 80 and fills the
    // full height.
    expectMatches(frame.get(), shot, SDL_Rect{80, 0, 640, 360});
    int nonBlack = 0;
    for (int y = 0; y < shot.height; ++y) {
        // One pass covers both bars: x runs over columns 0 to 79, and 799 - x over 799 down to
        // 720. The width check above makes sure that these columns exist.
        for (int x = 0; x < 80; ++x) {
            nonBlack += shot.pixel(x, y) != 0 ? 1 : 0;
            nonBlack += shot.pixel(799 - x, y) != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(nonBlack, 0);
}

// Red and green must be bright and blue dark. The half-bright edge of a smoothed letter, such as
// 0x808000 on black, does not count. Red is taken without a mask, so the pixel value must have
// nothing above bit 23.
bool isYellow(uint32_t rgb) {
    return (rgb >> 16) > 0xA0 && ((rgb >> 8) & 0xFF) > 0xA0 && (rgb & 0xFF) < 0x40;
}
// Green must be below 0x40 here and above 0xA0 for yellow, so no pixel can count as both.
bool isRed(uint32_t rgb) {
    return (rgb >> 16) > 0xA0 && ((rgb >> 8) & 0xFF) < 0x40 && (rgb & 0xFF) < 0x40;
}
// The right and bottom edges are exclusive. The area is not clipped, so it has to lie inside the
// screenshot.
int countPixels(const twtest::Screenshot& shot, const SDL_Rect& area, bool (*match)(uint32_t)) {
    int count = 0;
    for (int y = area.y; y < area.y + area.h; ++y) {
        for (int x = area.x; x < area.x + area.w; ++x) {
            count += match(shot.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// Statistics text at the top left in yellow, status text at the bottom left in red; a disabled kind
// is not drawn.
TEST_F(SdlRendererTest, OverlaysAreDrawnWhileEnabled) {
    StatusOverlays overlays;
    SessionHooks hooks;
    hooks.overlays = &overlays;
    VideoSession::setHooks(&hooks);
    openWindow(640, 360);
    createRenderer(VFMT_H264);
    overlays.setRenderer(renderer.get());
    // On a black picture, whatever is yellow or red can only come from the overlay text.
    FramePtr frame = sourceFrame(AV_PIX_FMT_YUV420P, 640, 360, "color=c=black");
    ASSERT_NE(frame, nullptr);

    overlays.setEnabled(Overlay::OVERLAY_STATS, true);
    overlays.setText(Overlay::OVERLAY_STATS, "Video stream: 640x360 60.00 FPS");
    overlays.setEnabled(Overlay::OVERLAY_STATUS, true);
    overlays.setText(Overlay::OVERLAY_STATUS, "Poor connection");
    renderer->drawFrame(frame.get());
    twtest::Screenshot shot = grab();
    // The left half of the top 60 rows and of the bottom 60, rows 300 to 359.
    const SDL_Rect topLeft{0, 0, 320, 60};
    const SDL_Rect bottomLeft{0, 300, 320, 60};
    // A lower bound instead of an exact number, because the count of lit pixels depends on how the
    // font is drawn. The zero checks show that the two texts have not swapped places or colours.
    EXPECT_GT(countPixels(shot, topLeft, isYellow), 20);
    EXPECT_EQ(countPixels(shot, topLeft, isRed), 0);
    EXPECT_GT(countPixels(shot, bottomLeft, isRed), 20);
    EXPECT_EQ(countPixels(shot, bottomLeft, isYellow), 0);

    // Only the status text is switched off. The next frame must lose it and still show the
    // statistics, so the two kinds are independent.
    overlays.setEnabled(Overlay::OVERLAY_STATUS, false);
    renderer->drawFrame(frame.get());
    shot = grab();
    EXPECT_GT(countPixels(shot, topLeft, isYellow), 20);
    EXPECT_EQ(countPixels(shot, bottomLeft, isRed), 0);
    // The overlays end with this test body while the renderer lives until TearDown, so the link is
    // cut while both still exist.
    overlays.setRenderer(nullptr);
}

// The YUV conversion mode follows the frame's colour space; SDL has none for BT.2020, so the mode of
// the frames before stays.
TEST_F(SdlRendererTest, YuvConversionModePerColourSpace) {
    openWindow(640, 360);
    createRenderer(VFMT_H264);
    FramePtr frame = sourceFrame(AV_PIX_FMT_YUV420P);
    ASSERT_NE(frame, nullptr);
    struct Step {
        AVColorSpace colorspace;
        AVColorRange range;
        SDL_YUV_CONVERSION_MODE expected;
    };
    // The order matters: the BT.2020 step expects BT709 only because the step before set it. Right
    // after the full-range step it would have to expect JPEG, SDL's mode for full-range BT.601.
    const Step steps[] = {
        {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, SDL_YUV_CONVERSION_BT601},
        {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, SDL_YUV_CONVERSION_JPEG},
        {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, SDL_YUV_CONVERSION_BT709},
        {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, SDL_YUV_CONVERSION_BT709},
    };
    for (const Step& step : steps) {
        frame->colorspace = step.colorspace;
        frame->color_range = step.range;
        renderer->drawFrame(frame.get());
        EXPECT_EQ(SDL_GetYUVConversionMode(), step.expected) << av_color_space_name(step.colorspace);
    }
    // SDL keeps this mode for the whole process, not per renderer, so it is put back for the tests
    // that follow.
    SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_AUTOMATIC);
}

// On X11 the V-sync wish goes to SDL as SDL_RENDERER_PRESENTVSYNC.
TEST_F(SdlRendererTest, VsyncFlagOnX11) {
    // The flag is settled when the SDL renderer is created, so each pass needs a new window and
    // renderer. Setting the window to null afterwards keeps TearDown from destroying it a second
    // time.
    for (bool vsync : {true, false}) {
        openWindow(640, 360);
        createRenderer(VFMT_H264, vsync);
        SDL_RendererInfo info;
        ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(window), &info), 0);
        EXPECT_EQ((info.flags & SDL_RENDERER_PRESENTVSYNC) != 0, vsync);
        renderer.reset();
        SDL_DestroyWindow(window);
        window = nullptr;
    }
}

// A probe creates nothing on the window, which stays a Vulkan window; 10-bit streams are refused.
TEST_F(SdlRendererTest, ProbeCreatesNothingAndTenBitIsRefused) {
    openWindow(640, 360);
    SdlRenderer probe;
    // The last argument makes this a probe. It gets a real window, which allows the checks below
    // to show that the window was left alone.
    DECODER_PARAMETERS p = params(VFMT_HEVC, false, true);
    EXPECT_TRUE(probe.initialize(&p));
    EXPECT_EQ(SDL_GetRenderer(window), nullptr);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN, 0u);

    SdlRenderer tenBit;
    p = params(VFMT_HEVC_10BIT);
    EXPECT_FALSE(tenBit.initialize(&p));
    EXPECT_EQ(tenBit.failureReason(), RF_NONE);
    // The refusal comes before anything is created on the window, so another renderer can still
    // take it as it was.
    EXPECT_EQ(SDL_GetRenderer(window), nullptr);
}

// Creating the GL renderer re-creates the Vulkan window; the window events that causes are dropped.
TEST_F(SdlRendererTest, CreationWindowEventsAreFlushed) {
    openWindow(640, 360);
    // Fetches the events of opening the window and throws them away. What the queue holds at the
    // end can then only come from the renderer's creation.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);
    createRenderer(VFMT_H264);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN, 0u);
    // Without an array SDL only counts the matching events and leaves them in the queue.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT), 0);
}

// With a session, its own flush is started instead.
TEST_F(SdlRendererTest, CreationStartsTheSessionsFlush) {
    // The hook below has no captures and reaches the counter only because it is static. A static
    // keeps its value when the test is repeated in one process, hence the reset.
    static int flushes = 0;
    flushes = 0;
    SessionHooks hooks;
    hooks.startWindowEventFlush = [](void*) { flushes += 1; };
    VideoSession::setHooks(&hooks);
    openWindow(640, 360);
    createRenderer(VFMT_H264);
    // Exactly one flush per creation: none would let the window events through, a second would be
    // a needless repeat.
    EXPECT_EQ(flushes, 1);
}

TEST_F(SdlRendererTest, RendererRules) {
    // Never initialized: the questions about pixel formats and window changes can be answered
    // without a window.
    SdlRenderer sdl;
    EXPECT_TRUE(sdl.acceptsPixelFormat(VFMT_H264, AV_PIX_FMT_YUV420P));
    EXPECT_TRUE(sdl.acceptsPixelFormat(VFMT_H264, AV_PIX_FMT_YUVJ420P));
    EXPECT_TRUE(sdl.acceptsPixelFormat(VFMT_HEVC, AV_PIX_FMT_NV12));
    EXPECT_TRUE(sdl.acceptsPixelFormat(VFMT_AV1, AV_PIX_FMT_NV21));
    EXPECT_FALSE(sdl.acceptsPixelFormat(VFMT_H264, AV_PIX_FMT_YUV444P));
    EXPECT_TRUE(sdl.acceptsPixelFormat(VFMT_H264_444, AV_PIX_FMT_YUV444P));
    EXPECT_FALSE(sdl.acceptsPixelFormat(VFMT_H264_444, AV_PIX_FMT_YUV420P));
    // P010 is accepted as a format for a 10-bit stream although initialize refuses such streams.
    // The two rules are separate, and acceptance here does not mean that a renderer can be
    // created.
    EXPECT_TRUE(sdl.acceptsPixelFormat(VFMT_HEVC_10BIT, AV_PIX_FMT_P010));
    EXPECT_FALSE(sdl.acceptsPixelFormat(VFMT_HEVC_10BIT, AV_PIX_FMT_NV12));
    EXPECT_TRUE(sdl.acceptsPixelFormat(VFMT_AV1_444_10BIT, AV_PIX_FMT_YUV444P10));

    WindowChangeInfo change;
    change.flags = WindowChangeInfo::SIZE_CHANGED | WindowChangeInfo::DISPLAY_CHANGED;
    EXPECT_TRUE(sdl.handleWindowChange(&change));
    change.flags = 4;
    EXPECT_FALSE(sdl.handleWindowChange(&change));

    // X11 gives the "opengl" back end, which draws on the GUI thread only.
    openWindow(640, 360);
    createRenderer(VFMT_H264);
    EXPECT_FALSE(renderer->supportsRenderThread());
    // A count of one also shows that the backend is named once per creation.
    EXPECT_EQ(twtest::SdlLogCapture::count("SDL renderer backend: opengl"), 1);
    EXPECT_EQ(twtest::SdlLogCapture::count("SDL renderer backend requires main thread rendering"), 1);
}

// The locked NV copy: pitch equal to the line size, larger, smaller, and an odd height whose last
// chroma row must arrive too.
struct NvCopyCase {
    // Line size is the distance in bytes between rows of the source planes, pitch the same for the
    // texture. Either may exceed the width by padding.
    const char* name;
    int width;
    int height;
    int lineSize;
    int pitch;
};

class LockedNvCopy : public ::testing::TestWithParam<NvCopyCase> {};

TEST_P(LockedNvCopy, CopiesBothPlanes) {
    const NvCopyCase& c = GetParam();
    // Rounded up, because an odd luma height still has a chroma row for its last line: 35 rows
    // give 18, where 35 / 2 would give 17 and lose one.
    const int chromaRows = (c.height + 1) / 2;
    std::vector<uint8_t> luma(static_cast<size_t>(c.lineSize) * c.height);
    std::vector<uint8_t> chroma(static_cast<size_t>(c.lineSize) * chromaRows);
    for (size_t i = 0; i < luma.size(); ++i) {
        // The pattern makes a shifted row visible: with 64-byte rows the next row starts 64 * 7 =
        // 448 further, which is 192 modulo 256. The chroma plane uses other factors, so swapped
        // planes are noticed too.
        luma[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    for (size_t i = 0; i < chroma.size(); ++i) {
        chroma[i] = static_cast<uint8_t>(i * 13 + 3);
    }
    AVFrame* frame = av_frame_alloc();
    frame->width = c.width;
    frame->height = c.height;
    frame->format = AV_PIX_FMT_NV12;
    // The frame only borrows the vectors. It has no buffer references, so av_frame_free releases
    // the frame and leaves the memory to them.
    frame->data[0] = luma.data();
    frame->data[1] = chroma.data();
    frame->linesize[0] = c.lineSize;
    frame->linesize[1] = c.lineSize;

    // One spare row after the texture, which must stay untouched.
    std::vector<uint8_t> texture(static_cast<size_t>(c.pitch) * (c.height + chromaRows + 1), 0xEE);
    copyNvFrameToTexture(frame, texture.data(), c.pitch);

    // Only bytes that exist on both sides are compared; the padding of a wider row is left open.
    // The same length serves for chroma, since an NV12 chroma row holds half as many pairs of two
    // bytes.
    const int rowBytes = std::min(c.width, std::min(c.lineSize, c.pitch));
    for (int row = 0; row < c.height; ++row) {
        ASSERT_EQ(std::memcmp(&texture[static_cast<size_t>(row) * c.pitch],
                              &luma[static_cast<size_t>(row) * c.lineSize], rowBytes),
                  0)
            << "luma row " << row;
    }
    // Chroma follows directly after the last luma row, with the height not rounded up: for 35 rows
    // at pitch 64 it starts at byte 2240.
    const uint8_t* chromaStart = &texture[static_cast<size_t>(c.pitch) * c.height];
    for (int row = 0; row < chromaRows; ++row) {
        ASSERT_EQ(std::memcmp(chromaStart + static_cast<size_t>(row) * c.pitch,
                              &chroma[static_cast<size_t>(row) * c.lineSize], rowBytes),
                  0)
            << "chroma row " << row;
    }
    // The row after the last chroma row still holds the fill value 0xEE unless the copy ran too
    // far, for instance by treating 35 luma rows as 36.
    const uint8_t* spare = chromaStart + static_cast<size_t>(c.pitch) * chromaRows;
    for (int i = 0; i < c.pitch; ++i) {
        ASSERT_EQ(spare[i], 0xEE);
    }
    av_frame_free(&frame);
}

// Equal line size and pitch allow a plane to be copied in one piece, while the other rows need a
// copy row by row. The odd height appears with both, 64 to 64 and 80 to 64, because the last
// chroma row could be lost in either.
INSTANTIATE_TEST_SUITE_P(
    Pitches, LockedNvCopy,
    ::testing::Values(NvCopyCase{"EqualPitch", 64, 36, 64, 64}, NvCopyCase{"LargerPitch", 64, 36, 64, 128},
                      NvCopyCase{"SmallerPitch", 64, 36, 96, 64}, NvCopyCase{"OddHeight", 64, 35, 64, 64},
                      NvCopyCase{"OddHeightRowByRow", 64, 35, 80, 64}),
    [](const ::testing::TestParamInfo<NvCopyCase>& info) { return std::string(info.param.name); });

// Vulkan frames from lavapipe reach the screen through the mapper, which chooses its way once.
TEST_F(SdlRendererTest, MapperDrawsVulkanFrames) {
    twtest::keepVulkanDriverLoaded();
    AVBufferRef* device = nullptr;
    ASSERT_EQ(av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VULKAN, nullptr, nullptr, 0), 0);
    AVBufferRef* frames = av_hwframe_ctx_alloc(device);
    auto* context = reinterpret_cast<AVHWFramesContext*>(frames->data);
    context->format = AV_PIX_FMT_VULKAN;
    context->sw_format = AV_PIX_FMT_NV12;
    context->width = 640;
    context->height = 360;
    ASSERT_EQ(av_hwframe_ctx_init(frames), 0);

    FramePtr source = sourceFrame(AV_PIX_FMT_NV12);
    ASSERT_NE(source, nullptr);
    FramePtr hwFrame(av_frame_alloc());
    ASSERT_EQ(av_hwframe_get_buffer(frames, hwFrame.get(), 0), 0);
    // Uploads the pixels into the Vulkan frame. The colour tags do not travel with them, so the
    // properties are copied separately; the conversion on screen depends on them.
    ASSERT_EQ(av_hwframe_transfer_data(hwFrame.get(), source.get(), 0), 0);
    av_frame_copy_props(hwFrame.get(), source.get());

    openWindow(640, 360);
    createRenderer(VFMT_H264);
    EXPECT_TRUE(renderer->testRenderFrame(hwFrame.get()));
    renderer->drawFrame(hwFrame.get());
    renderer->drawFrame(hwFrame.get());
    // Compared with the software source, so upload, mapping back and drawing are all covered by
    // one SSIM value.
    expectMatches(source.get(), grab(), SDL_Rect{0, 0, 640, 360});
    int selected = 0;
    for (const std::string& message : twtest::SdlLogCapture::messages()) {
        // rfind with position 0 tests whether the message starts with this text. The chosen format
        // after it is left open, as it depends on the driver. One test render and two draws must
        // together log a single choice.
        selected += message.rfind("Selected hwframe->swframe format: ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(selected, 1) << twtest::SdlLogCapture::dump();

    // Released from user to used: the renderer, the frame, the frames context and last the device.
    // Left to TearDown, the renderer would outlive the local references to all of them.
    renderer.reset();
    hwFrame.reset();
    av_buffer_unref(&frames);
    av_buffer_unref(&device);
}

} // namespace
