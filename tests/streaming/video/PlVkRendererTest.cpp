// The Vulkan renderer on lavapipe under a private Xvfb: device choice, present modes, drawing compared
// by screenshot, overlays, resizing, and its answers to the decoder.
#include "PlVkRenderer.h"

#include "FFmpegVideoDecoder.h"
#include "KeepDriversLoaded.h"
#include "StreamingPreferences.h"

#include "Screenshot.h"
#include "SdlLogCapture.h"
#include "SessionHooks.h"
#include "StatusOverlays.h"
#include "StreamCore.h"
#include "VideoTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using Overlay::OVERLAY_STATS;
using Overlay::OVERLAY_STATUS;

namespace {

// Sets (or with null unsets) an environment variable for the scope.
class ScopedEnv {
  public:
    // Holds the override until the end of the enclosing block. The renderer and the Vulkan loader
    // read the environment while they start, so a test has to create this object before it calls
    // start() or startDecoder().
    ScopedEnv(const char* name, const char* value) : name(name) {
        // The old value is copied into a string before setenv runs, because the pointer that
        // getenv returns may no longer be valid once the variable changes.
        if (const char* old = std::getenv(name)) {
            previous = old;
            hadValue = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Puts back the state found by the constructor. hadValue separates a variable that was set to
    // an empty string from one that was not set at all, which previous alone could not tell apart.
    ~ScopedEnv() {
        if (hadValue) {
            setenv(name, previous.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name;
    std::string previous;
    bool hadValue = false;
};

// av_frame_free wants the address of a pointer so that it can null it. Here it nulls the by-value
// parameter, which is enough because unique_ptr drops its own copy.
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// One frame of the lavfi source in the pixel format, full range BT.709 (what the renderer asks the
// host for), smoothed.
FramePtr makeFrame(const std::string& source, AVPixelFormat format, int width, int height) {
    twtest::SourceFrameSpec spec;
    spec.source = source;
    spec.format = format;
    spec.width = width;
    spec.height = height;
    spec.colorspace = AVCOL_SPC_BT709;
    spec.range = AVCOL_RANGE_JPEG;
    spec.smooth = true;
    std::string error;
    // The unique_ptr takes ownership of the raw frame at once. On failure the EXPECT records the
    // error text but does not stop the test, so callers check the result for null again before
    // they use it.
    FramePtr frame(twtest::makeSourceFrame(spec, &error));
    EXPECT_NE(frame, nullptr) << error;
    return frame;
}

// How many pixels of the region are the overlay text colour: yellow (R and G high, B low) or red.
int countColour(const twtest::Screenshot& shot, SDL_Rect region, bool yellow) {
    // Pixels are read as 0xRRGGBB. 0xFFFF00 gives r=255, g=255, b=0 and counts as yellow; 0xFF0000
    // counts as red; white fails both checks through its blue of 255. Green between 60 and 150
    // belongs to neither colour, so blended glyph edges may go uncounted but are not mistaken for
    // the other colour. The region is not clipped and must lie inside the screenshot.
    int count = 0;
    for (int y = region.y; y < region.y + region.h; y++) {
        for (int x = region.x; x < region.x + region.w; x++) {
            const uint32_t p = shot.pixel(x, y);
            const int r = (p >> 16) & 0xFF;
            const int g = (p >> 8) & 0xFF;
            const int b = p & 0xFF;
            const bool match = yellow ? (r > 150 && g > 150 && b < 80) : (r > 150 && g < 60 && b < 60);
            count += match ? 1 : 0;
        }
    }
    return count;
}

// SetUp creates the window and the parameters but no renderer. Each test first sets its
// environment variables and then calls start(), so that device choice sees them.
class PlVkRendererTest : public VideoDisplayTest {
  protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 360;

    // The base class goes first because the window needs its display. Log capture is installed
    // before any renderer exists, so the lines written during initialization can be counted.
    void SetUp() override {
        VideoDisplayTest::SetUp();
        twtest::SdlLogCapture::install();
        // SDL can create a Vulkan surface only for a window made with SDL_WINDOW_VULKAN. Position
        // 0,0 matters too: the screenshots are taken from the top-left corner of the screen, not
        // relative to the window.
        window = SDL_CreateWindow("plvk", 0, 0, kWidth, kHeight, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        params = {};
        params.window = window;
        params.videoFormat = VFMT_H264;
        params.width = kWidth;
        params.height = kHeight;
        params.frameRate = 60;
        // With V-Sync off, initialization logs its present mode, which
        // ImmediatePresentModeWithoutVsync counts.
        params.vsyncEnabled = false;
    }
    // Order matters: the overlays let go of their renderer pointer before the renderer is
    // destroyed, and the renderer goes before the window it draws to. The hooks are cleared
    // because they point into this fixture. The window is null if SetUp failed to create it.
    void TearDown() override {
        statusOverlays.setRenderer(nullptr);
        renderer.reset();
        VideoSession::setHooks(nullptr);
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }

    // Any earlier renderer is destroyed by the assignment, before the new one initializes on the
    // same window. After a failed initialize the object stays in place, so a test can still ask
    // for failureReason().
    bool start(int videoFormat = VFMT_H264, int hwDeviceType = AV_HWDEVICE_TYPE_NONE) {
        params.videoFormat = videoFormat;
        renderer = std::make_unique<PlVkRenderer>(hwDeviceType);
        return renderer->initialize(&params);
    }

    // One frame is always this pair of calls in this order, on the same thread.
    void draw(AVFrame* frame) {
        renderer->prepareToDraw();
        renderer->drawFrame(frame);
    }

    // Draws the frame until the screen's top-left rectangle satisfies the check or 20 seconds pass;
    // the last screenshot stays in shot.
    bool drawUntil(AVFrame* frame, int width, int height, const std::function<bool()>& check) {
        // Presentation reaches the X screen at its own pace, so a single draw followed by a single
        // screenshot could still show old content. Each round draws again and grabs again. The
        // do-while form guarantees at least one attempt, and the steady clock keeps the limit
        // unaffected by changes of the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            draw(frame);
            std::string error;
            // The check runs only after a successful grab, so it does not judge a screenshot that
            // failed.
            if (twtest::grabScreen(display->display(), SDL_Rect{0, 0, width, height}, &shot, &error) &&
                check()) {
                return true;
            }
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Call this after start(): it hands over renderer.get(), which is null before that. The hooks
    // are filled in before they are published to the session.
    void installOverlays() {
        hooks.overlays = &statusOverlays;
        VideoSession::setHooks(&hooks);
        statusOverlays.setRenderer(renderer.get());
    }

    SDL_Window* window = nullptr;
    DECODER_PARAMETERS params{};
    std::unique_ptr<PlVkRenderer> renderer;
    twtest::Screenshot shot;
    StatusOverlays statusOverlays;
    // The session is given the address of this member, so TearDown must clear the hooks before the
    // fixture goes away.
    SessionHooks hooks;
};

// Finds the first captured line with this prefix (rfind at position 0 is a prefix test) and
// returns it whole, or an empty string if no device was chosen. The device name is not checked
// here; a caller that cares looks for "llvmpipe" in the result.
std::string lavapipeChosen() {
    for (const std::string& message : twtest::SdlLogCapture::messages()) {
        if (message.rfind("Vulkan rendering device chosen: ", 0) == 0) {
            return message;
        }
    }
    return {};
}

TEST_F(PlVkRendererTest, SoftwareDeviceOnlyWithAllowSoftwareExactlyOne) {
    struct Case {
        const char* value;
        bool admitted;
    };
    for (const Case& c : {Case{"1", true}, Case{"true", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        // The log is emptied for each case, otherwise the count of 1 below would add up over the
        // cases and a device line from the first case would still be found in the later ones.
        twtest::SdlLogCapture::clear();
        ScopedEnv allow("PLVK_ALLOW_SOFTWARE", c.value);
        EXPECT_EQ(start(), c.admitted) << twtest::SdlLogCapture::dump();
        // Refusing the software device is not a permanent failure, so the reason stays RF_NONE,
        // unlike the missing driver, which gives RF_NEVER_RETRY.
        EXPECT_EQ(renderer->failureReason(), RF_NONE);
        if (c.admitted) {
            EXPECT_NE(lavapipeChosen().find("llvmpipe"), std::string::npos) << twtest::SdlLogCapture::dump();
        } else {
            EXPECT_TRUE(twtest::SdlLogCapture::contains("is a (probably slow) software renderer. Set "
                                                        "PLVK_ALLOW_SOFTWARE=1 to allow using this device."));
            EXPECT_EQ(twtest::SdlLogCapture::count("No suitable Vulkan devices found!"), 1);
            EXPECT_TRUE(lavapipeChosen().empty());
        }
        // The renderer goes while this case's environment is still set, and leaves the window free
        // for the next case.
        renderer.reset();
    }
}

// Lavapipe's X11 surfaces offer no HDR10 format: a 10-bit stream takes the device on the second search.
TEST_F(PlVkRendererTest, TenBitStreamFallsBackToADeviceWithoutHdr10) {
    ScopedEnv allow("PLVK_ALLOW_SOFTWARE", "1");
    ASSERT_TRUE(start(VFMT_HEVC_10BIT)) << twtest::SdlLogCapture::dump();
    EXPECT_TRUE(twtest::SdlLogCapture::contains("does not support HDR10 (ST.2084 PQ)"));
    // Exactly one failed HDR search together with a chosen device shows that the second, less
    // strict search succeeded.
    EXPECT_EQ(twtest::SdlLogCapture::count("No suitable HDR-capable Vulkan devices found!"), 1);
    EXPECT_FALSE(lavapipeChosen().empty());
}

// The loader without any driver stands for a machine without Vulkan.
TEST_F(PlVkRendererTest, NoVulkanDriverIsNeverRetried) {
    // The process id keeps test processes that run at the same time from sharing or deleting each
    // other's file.
    const std::string emptyList = "/tmp/tw-no-icd-" + std::to_string(getpid()) + ".json";
    // The temporary stream is closed at the end of this statement, so the contents are on disk
    // before the loader opens the file.
    std::ofstream(emptyList) << "{}";
    // VK_DRIVER_FILES is the newer name of VK_ICD_FILENAMES. Both are set so that the real drivers
    // stay hidden whichever name the installed loader honours.
    ScopedEnv icds("VK_ICD_FILENAMES", emptyList.c_str());
    ScopedEnv driverFiles("VK_DRIVER_FILES", emptyList.c_str());
    EXPECT_FALSE(start());
    EXPECT_EQ(renderer->failureReason(), RF_NEVER_RETRY) << twtest::SdlLogCapture::dump();
    std::remove(emptyList.c_str());
}

// The decoder's software search on the same window: the Vulkan renderer goes before SDL.
class PlVkInDecoderTest : public PlVkRendererTest {
  protected:
    void SetUp() override {
        PlVkRendererTest::SetUp();
        twtest::keepGlDriverLoaded();
    }
    // The decoder must go first, because the base TearDown destroys the window that the decoder
    // was given.
    void TearDown() override {
        decoder.reset();
        PlVkRendererTest::TearDown();
    }

    // Here the decoder picks and owns its renderer, so the fixture's own renderer member stays
    // null. The video format is the H.264 that SetUp put into params.
    bool startDecoder(int decoderSelection) {
        params.decoderSelection = decoderSelection;
        params.rendererSelection = StreamingPreferences::RS_AUTO;
        decoder = std::make_unique<FFmpegVideoDecoder>(false);
        return decoder->initialize(&params);
    }

    std::unique_ptr<FFmpegVideoDecoder> decoder;
};

// 8-bit H.264 with the automatic decoder choice: lavapipe is taken with PLVK_ALLOW_SOFTWARE "1" alone;
// otherwise the CPU device is refused with its text and SDL draws. The hardware decoders come first in
// the search (h264_cuvid and the like, which do not open here); their trials with the SDL renderer must
// leave the window a Vulkan window, or the Vulkan renderer could not follow for the software decoder.
TEST_F(PlVkInDecoderTest, EightBitH264ChoosesVulkanOnlyWithAllowSoftwareExactlyOne) {
    struct Case {
        const char* value;
        const char* chosen;
    };
    for (const Case& c : {Case{"1", "Renderer 'Vulkan (libplacebo)' chosen"},
                          Case{nullptr, "Renderer 'SDL' chosen"}, Case{"true", "Renderer 'SDL' chosen"}}) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        twtest::SdlLogCapture::clear();
        ScopedEnv allow("PLVK_ALLOW_SOFTWARE", c.value);
        ASSERT_TRUE(startDecoder(StreamingPreferences::VDS_AUTO)) << twtest::SdlLogCapture::dump();
        EXPECT_EQ(twtest::SdlLogCapture::count(c.chosen), 1) << twtest::SdlLogCapture::dump();
        // A refused software device must not be reported as a failed initialization in any of the
        // cases; that message belongs to the permanent failure tested below.
        EXPECT_FALSE(twtest::SdlLogCapture::contains("'Vulkan (libplacebo)' failed to initialize"))
            << twtest::SdlLogCapture::dump();
        // The refusal text is expected exactly when the value is not "1". The null test comes
        // first because building a std::string from a null pointer is undefined.
        EXPECT_EQ(twtest::SdlLogCapture::contains("is a (probably slow) software renderer. Set "
                                                  "PLVK_ALLOW_SOFTWARE=1 to allow using this device."),
                  c.value == nullptr || std::string(c.value) != "1");
        // The decoder has to release the window before the window is destroyed below.
        decoder.reset();
        // The SDL renderer re-created the window for OpenGL; the next case needs a Vulkan window again.
        SDL_DestroyWindow(window);
        window = SDL_CreateWindow("plvk", 0, 0, kWidth, kHeight, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        // params keeps its own copy of the pointer, which would otherwise still name the destroyed
        // window.
        params.window = window;
    }
}

// Without a Vulkan driver the renderer fails for good: every later trial in the same search skips it,
// and SDL draws.
TEST_F(PlVkInDecoderTest, NoVulkanDriverIsSkippedForTheRestOfTheSearch) {
    const std::string emptyList = "/tmp/tw-no-icd-decoder-" + std::to_string(getpid()) + ".json";
    std::ofstream(emptyList) << "{}";
    ScopedEnv icds("VK_ICD_FILENAMES", emptyList.c_str());
    ScopedEnv driverFiles("VK_DRIVER_FILES", emptyList.c_str());
    // Software devices are allowed here, so the failure can come only from the missing driver and
    // not from a refused device.
    ScopedEnv allow("PLVK_ALLOW_SOFTWARE", "1");
    ASSERT_TRUE(startDecoder(StreamingPreferences::VDS_AUTO)) << twtest::SdlLogCapture::dump();
    std::remove(emptyList.c_str());
    EXPECT_EQ(twtest::SdlLogCapture::count(
                  "'Vulkan (libplacebo)' failed to initialize. It will not be tried again."),
              1)
        << twtest::SdlLogCapture::dump();
    // Only a lower bound is checked, since the number of skipped trials depends on how many
    // decoders the search goes through.
    EXPECT_GE(twtest::SdlLogCapture::count("Skipping 'Vulkan (libplacebo)' due to prior failure"), 1);
    EXPECT_EQ(twtest::SdlLogCapture::count("Renderer 'SDL' chosen"), 1);
}

TEST_F(PlVkRendererTest, VulkanDecodingNeedsTheCodecsDecodeExtension) {
    // Lavapipe is admitted as a software device, so the missing decode extension is what rules it
    // out.
    ScopedEnv allow("PLVK_ALLOW_SOFTWARE", "1");
    EXPECT_FALSE(start(VFMT_H264, AV_HWDEVICE_TYPE_VULKAN));
    // The driver works and only this device lacks the extension, so the failure is not marked as
    // permanent.
    EXPECT_EQ(renderer->failureReason(), RF_NONE);
    EXPECT_TRUE(twtest::SdlLogCapture::contains("does not support VK_KHR_video_decode_h264"))
        << twtest::SdlLogCapture::dump();
    EXPECT_EQ(twtest::SdlLogCapture::count("No suitable Vulkan devices found!"), 1);
}

TEST_F(PlVkRendererTest, LogLinesCarryTheLibplaceboPrefix) {
    ScopedEnv allow("PLVK_ALLOW_SOFTWARE", "1");
    // The level must be in place before start(), because the lines counted below are those logged
    // during initialization.
    ScopedEnv level("PLVK_LOG_LEVEL", "4");
    ASSERT_TRUE(start());
    int placebo = 0;
    for (const std::string& message : twtest::SdlLogCapture::messages()) {
        placebo += message.rfind("libplacebo: ", 0) == 0 ? 1 : 0;
    }
    EXPECT_GT(placebo, 0) << twtest::SdlLogCapture::dump();
}

TEST_F(PlVkRendererTest, ImmediatePresentModeWithoutVsync) {
    ScopedEnv allow("PLVK_ALLOW_SOFTWARE", "1");
    ASSERT_TRUE(start());
    EXPECT_EQ(twtest::SdlLogCapture::count("Using Immediate present mode with V-Sync disabled"), 1);
}

// The name becomes the last part of the test name, so it must be unique and hold only characters
// that GoogleTest allows there.
struct DrawCase {
    const char* name;
    AVPixelFormat format;
    int videoFormat;
};

// A separate class is needed because GoogleTest does not let TEST_F and TEST_P share one test
// suite.
class PlVkRendererDrawTest : public PlVkRendererTest, public ::testing::WithParamInterface<DrawCase> {};

// The frame on screen matches its source, for 8-bit and 10-bit layouts alike.
TEST_P(PlVkRendererDrawTest, FrameOnScreenMatchesItsSource) {
    ScopedEnv allow("PLVK_ALLOW_SOFTWARE", "1");
    ASSERT_TRUE(start(GetParam().videoFormat)) << twtest::SdlLogCapture::dump();
    ASSERT_TRUE(renderer->acceptsPixelFormat(GetParam().videoFormat, GetParam().format));
    FramePtr frame = makeFrame("testsrc2", GetParam().format, kWidth, kHeight);
    ASSERT_NE(frame, nullptr);
    // The test render comes before the first real frame and must succeed for the same format.
    EXPECT_TRUE(renderer->testRenderFrame(frame.get()));
    // If -1 appears in the failure message, no similarity was ever computed, which points to the
    // screenshots and not to the picture.
    double ssim = -1;
    std::string error;
    EXPECT_TRUE(
        drawUntil(frame.get(), kWidth, kHeight,
                  [&] {
                      ssim = twtest::ssimOfRect(frame.get(), shot, SDL_Rect{0, 0, kWidth, kHeight}, &error);
                      // The threshold is below 1 because conversion from YUV to RGB and scaling of
                      // subsampled chroma do not reproduce the source exactly.
                      return ssim >= 0.95;
                  }))
        << "SSIM " << ssim << " " << error;
}

// Each pixel format is paired with a stream kind that accepts it: 4:4:4 layouts need a 444 format
// and 10-bit layouts a 10BIT one, or the acceptsPixelFormat assertion stops the test.
INSTANTIATE_TEST_SUITE_P(
    Formats, PlVkRendererDrawTest,
    ::testing::Values(DrawCase{"yuv420p", AV_PIX_FMT_YUV420P, VFMT_H264},
                      DrawCase{"nv12", AV_PIX_FMT_NV12, VFMT_H264},
                      DrawCase{"yuv444p", AV_PIX_FMT_YUV444P, VFMT_HEVC_444},
                      DrawCase{"p010", AV_PIX_FMT_P010LE, VFMT_HEVC_10BIT},
                      DrawCase{"yuv420p10", AV_PIX_FMT_YUV420P10LE, VFMT_HEVC_10BIT},
                      DrawCase{"yuv444p10", AV_PIX_FMT_YUV444P10LE, VFMT_HEVC_444_10BIT}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

TEST_F(PlVkRendererTest, OverlaysStatsTopLeftInYellowAndStatusBottomLeftInRed) {
    ScopedEnv allow("PLVK_ALLOW_SOFTWARE", "1");
    ASSERT_TRUE(start());
    installOverlays();
    FramePtr black = makeFrame("color=c=black", AV_PIX_FMT_YUV420P, kWidth, kHeight);
    ASSERT_NE(black, nullptr);
    statusOverlays.setText(OVERLAY_STATS, "Stats");
    statusOverlays.setEnabled(OVERLAY_STATS, true);
    statusOverlays.setText(OVERLAY_STATUS, "Status");
    statusOverlays.setEnabled(OVERLAY_STATUS, true);
    // For the 640x360 window the regions are 320x120 at the top left, 320x120 starting at y=240,
    // and the whole right half. The band between y=120 and y=240 on the left is not checked.
    const SDL_Rect topLeft = {0, 0, kWidth / 2, kHeight / 3};
    const SDL_Rect bottomLeft = {0, kHeight * 2 / 3, kWidth / 2, kHeight / 3};
    const SDL_Rect rightHalf = {kWidth / 2, 0, kWidth / 2, kHeight};
    EXPECT_TRUE(drawUntil(black.get(), kWidth, kHeight, [&] {
        return countColour(shot, topLeft, true) > 50 && countColour(shot, bottomLeft, false) > 50;
    }));
    // These checks read the screenshot that ended drawUntil, so the absence of stray colour is
    // judged on the same picture in which both overlays were visible.
    EXPECT_EQ(countColour(shot, topLeft, false), 0);
    EXPECT_EQ(countColour(shot, bottomLeft, true), 0);
    EXPECT_EQ(countColour(shot, rightHalf, true) + countColour(shot, rightHalf, false), 0);

    statusOverlays.setEnabled(OVERLAY_STATS, false);
    EXPECT_TRUE(
        drawUntil(black.get(), kWidth, kHeight, [&] { return countColour(shot, topLeft, true) == 0; }));
    // The red text is counted in the very screenshot where the yellow had gone, so switching off
    // one overlay must leave the other in place.
    EXPECT_GT(countColour(shot, bottomLeft, false), 50);
}

// Only the newest of two updates is drawn; an update after a frame replaces the overlay on screen, and
// the texture that became current stays alive (owned by the current overlay alone) for later frames.
TEST_F(PlVkRendererTest, OverlayUpdatesShowOnlyTheLatest) {
    ScopedEnv allow("PLVK_ALLOW_SOFTWARE", "1");
    ASSERT_TRUE(start());
    installOverlays();
    FramePtr black = makeFrame("color=c=black", AV_PIX_FMT_YUV420P, kWidth, kHeight);
    ASSERT_NE(black, nullptr);
    // The split at x=120 tells the texts apart: "Short" must fit to its left, while the long lines
    // reach past it. Yellow to the right of it therefore means that a long text is on screen.
    const SDL_Rect beyondShortText = {120, 0, kWidth - 120, kHeight / 3};
    const SDL_Rect shortText = {0, 0, 120, kHeight / 3};

    statusOverlays.setEnabled(OVERLAY_STATS, true);
    // Both updates arrive before any frame is drawn, so the first one is replaced while it is
    // still waiting.
    statusOverlays.setText(OVERLAY_STATS, "A much longer first statistics line");
    statusOverlays.setText(OVERLAY_STATS, "Short");
    EXPECT_TRUE(
        drawUntil(black.get(), kWidth, kHeight, [&] { return countColour(shot, shortText, true) > 20; }));
    EXPECT_EQ(countColour(shot, beyondShortText, true), 0);

    statusOverlays.setText(OVERLAY_STATS, "A much longer second statistics line");
    EXPECT_TRUE(drawUntil(black.get(), kWidth, kHeight,
                          [&] { return countColour(shot, beyondShortText, true) > 20; }));
    statusOverlays.setText(OVERLAY_STATS, "Short");
    EXPECT_TRUE(drawUntil(black.get(), kWidth, kHeight,
                          [&] { return countColour(shot, beyondShortText, true) == 0; }));
    // An update of the same size (the font is monospaced), then frames without an update: they draw
    // the overlay that the update made current.
    statusOverlays.setText(OVERLAY_STATS, "Shore");
    // The first draw can take over the pending update; the second has no new update and must use
    // the texture already current. A texture released too early would show up here or in the
    // frames that follow.
    draw(black.get());
    draw(black.get());
    EXPECT_TRUE(
        drawUntil(black.get(), kWidth, kHeight, [&] { return countColour(shot, shortText, true) > 20; }));
}

// Overlay updates from another thread while the render thread draws.
TEST_F(PlVkRendererTest, OverlayUpdatesFromAnotherThreadWhileDrawing) {
    ScopedEnv allow("PLVK_ALLOW_SOFTWARE", "1");
    ASSERT_TRUE(start());
    installOverlays();
    FramePtr black = makeFrame("color=c=black", AV_PIX_FMT_YUV420P, kWidth, kHeight);
    ASSERT_NE(black, nullptr);
    statusOverlays.setEnabled(OVERLAY_STATS, true);
    statusOverlays.setEnabled(OVERLAY_STATUS, true);
    // Both variables are shared by the two threads, hence atomic: stop ends the updater, and
    // updates lets the render loop see its progress.
    std::atomic<bool> stop{false};
    std::atomic<int> updates{0};
    std::thread updater([&] {
        // Texts of different length alternate, so the overlay changes size, and every third round
        // switches the status overlay off. For i=0 the short text is set and the status is off;
        // for i=1 the long text is set and the status is on with its text; at i=3 it goes off
        // again.
        for (int i = 0; !stop; i++) {
            statusOverlays.setText(OVERLAY_STATS, i % 2 == 0 ? "Frame rate 60" : "Frame rate 59.94 and more");
            statusOverlays.setEnabled(OVERLAY_STATUS, i % 3 != 0);
            if (i % 3 != 0) {
                statusOverlays.setText(OVERLAY_STATUS, "Poor connection");
            }
            updates++;
        }
    });
    std::thread render([&] {
        // The loop runs until 60 frames are drawn and 60 updates are made, whichever takes longer,
        // so a slow updater thread cannot turn the test into plain drawing.
        for (int frame = 0; frame < 60 || updates < 60; frame++) {
            draw(black.get());
        }
        // Called on the thread that did the drawing, before that thread ends. stop is set only
        // afterwards, so updates may still arrive during the release.
        renderer->releaseRenderThread();
        stop = true;
    });
    // Both threads use locals of this test by reference and must be joined before those go out of
    // scope; destroying a joinable std::thread would also terminate the program.
    render.join();
    updater.join();
    EXPECT_GE(updates.load(), 60);
}

TEST_F(PlVkRendererTest, ResizeKeepsTheRendererAndTheNextFrameFillsTheWindow) {
    ScopedEnv allow("PLVK_ALLOW_SOFTWARE", "1");
    ASSERT_TRUE(start());
    FramePtr white = makeFrame("color=c=white", AV_PIX_FMT_YUV420P, kWidth, kHeight);
    ASSERT_NE(white, nullptr);
    // Samples four points one pixel inside the corners, for 640x360 at (1,1), (638,1), (1,358) and
    // (638,358). A picture left at the old size misses at least one corner of the larger window.
    const auto filled = [&](int width, int height) {
        for (const SDL_Point corner : {SDL_Point{1, 1}, SDL_Point{width - 2, 1}, SDL_Point{1, height - 2},
                                       SDL_Point{width - 2, height - 2}}) {
            const uint32_t p = shot.pixel(corner.x, corner.y);
            if (((p >> 16) & 0xFF) < 200 || ((p >> 8) & 0xFF) < 200 || (p & 0xFF) < 200) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(drawUntil(white.get(), kWidth, kHeight, [&] { return filled(kWidth, kHeight); }));

    // Both sides are doubled to 1280x720, which keeps the aspect ratio of the white frame. It can
    // then cover the window without bars that would darken the corners.
    SDL_SetWindowSize(window, kWidth * 2, kHeight * 2);
    WindowChangeInfo change;
    change.flags = WindowChangeInfo::SIZE_CHANGED;
    change.window = window;
    change.width = kWidth * 2;
    change.height = kHeight * 2;
    // True means that the renderer copes with the change itself, so the same object draws the next
    // frames.
    EXPECT_TRUE(renderer->handleWindowChange(&change));
    EXPECT_TRUE(
        drawUntil(white.get(), kWidth * 2, kHeight * 2, [&] { return filled(kWidth * 2, kHeight * 2); }));
}

TEST(PlVkRendererPresentMode, ChoiceByVsyncAndOfferedModes) {
    struct Case {
        bool vsync;
        std::vector<VkPresentModeKHR> offered;
        VkPresentModeKHR chosen;
        const char* line;
    };
    const char* warning =
        "Immediate present mode is not supported by the Vulkan driver. Latency may be higher "
        "than normal with V-Sync disabled.";
    // The cases fix the order of preference without V-Sync: Immediate, FIFO Relaxed, Mailbox, then
    // FIFO. The position in the offered list does not count, as FIFO stands first in all of these
    // lists. With V-Sync, FIFO is chosen even though Immediate is offered, and nothing is logged.
    const Case cases[] = {
        {true, {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_FIFO_KHR, nullptr},
        {false,
         {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR},
         VK_PRESENT_MODE_IMMEDIATE_KHR,
         "Using Immediate present mode with V-Sync disabled"},
        {false,
         {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR},
         VK_PRESENT_MODE_FIFO_RELAXED_KHR,
         "Using FIFO Relaxed present mode with V-Sync disabled"},
        {false,
         {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR},
         VK_PRESENT_MODE_MAILBOX_KHR,
         "Using Mailbox present mode with V-Sync disabled"},
        {false,
         {VK_PRESENT_MODE_FIFO_KHR},
         VK_PRESENT_MODE_FIFO_KHR,
         "Using FIFO present mode with V-Sync disabled"},
    };
    for (const Case& c : cases) {
        // Installing again also starts each case with an empty log, which the exact message counts
        // below rely on.
        twtest::SdlLogCapture::install();
        EXPECT_EQ(PlVkRenderer::choosePresentMode(c.vsync, c.offered), c.chosen);
        const bool immediate = c.chosen == VK_PRESENT_MODE_IMMEDIATE_KHR;
        EXPECT_EQ(twtest::SdlLogCapture::count(warning), !c.vsync && !immediate ? 1 : 0);
        // The total rules out extra lines: 0 with V-Sync, 1 for Immediate, and 2 for the other
        // modes, namely the mode line and the latency warning.
        EXPECT_EQ(static_cast<int>(twtest::SdlLogCapture::messages().size()),
                  (c.line != nullptr ? 1 : 0) + (!c.vsync && !immediate ? 1 : 0));
        if (c.line != nullptr) {
            EXPECT_EQ(twtest::SdlLogCapture::count(c.line), 1);
        }
    }
}

TEST(PlVkRendererAnswers, AcceptedPixelFormatsByStreamKind) {
    struct Case {
        int videoFormat;
        std::vector<AVPixelFormat> accepted;
    };
    const Case cases[] = {
        {VFMT_H264, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12, AV_PIX_FMT_NV21}},
        {VFMT_HEVC_10BIT, {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_P010LE}},
        {VFMT_AV1_444, {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NV24, AV_PIX_FMT_NV42}},
        {VFMT_HEVC_444_10BIT, {AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_P410LE}},
    };
    // Neither renderer is initialized, so these answers must not depend on a device or a window.
    PlVkRenderer software(AV_HWDEVICE_TYPE_NONE);
    PlVkRenderer vulkanDecoding(AV_HWDEVICE_TYPE_VULKAN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.videoFormat);
        // Vulkan frames are preferred even by the renderer made without a hardware device type.
        EXPECT_EQ(software.preferredPixelFormat(c.videoFormat), AV_PIX_FMT_VULKAN);
        EXPECT_TRUE(software.acceptsPixelFormat(c.videoFormat, AV_PIX_FMT_VULKAN));
        EXPECT_TRUE(vulkanDecoding.acceptsPixelFormat(c.videoFormat, AV_PIX_FMT_VULKAN));
        // Walks through every pixel format that FFmpeg defines, so a format accepted by mistake is
        // found as well as a missing one. The Vulkan format is skipped because it was checked
        // above and is not in the lists.
        for (int format = 0; format < AV_PIX_FMT_NB; format++) {
            if (format == AV_PIX_FMT_VULKAN) {
                continue;
            }
            const auto pixelFormat = static_cast<AVPixelFormat>(format);
            const bool listed =
                std::find(c.accepted.begin(), c.accepted.end(), pixelFormat) != c.accepted.end();
            EXPECT_EQ(software.acceptsPixelFormat(c.videoFormat, pixelFormat), listed) << format;
            // With Vulkan decoding the frames stay on the device, so even the software formats
            // listed for the stream are refused.
            EXPECT_FALSE(vulkanDecoding.acceptsPixelFormat(c.videoFormat, pixelFormat)) << format;
        }
    }
}

TEST(PlVkRendererAnswers, WindowChangesAndFixedAnswers) {
    PlVkRenderer renderer(AV_HWDEVICE_TYPE_NONE);
    WindowChangeInfo change;
    // Flags 1 and 2 are handled alone and together.
    for (const unsigned flags : {1u, 2u, 3u}) {
        change.flags = flags;
        EXPECT_TRUE(renderer.handleWindowChange(&change)) << flags;
    }
    change.flags = 4;
    EXPECT_FALSE(renderer.handleWindowChange(&change));
    // 5 combines the handled 1 with the unhandled 4: one flag that the renderer cannot deal with
    // is enough to refuse the whole change.
    change.flags = 5;
    EXPECT_FALSE(renderer.handleWindowChange(&change));
    EXPECT_EQ(renderer.attributes(), RA_HDR);
    EXPECT_EQ(renderer.decoderCapabilities(), 0x44);
    // These two answers match the BT.709 full-range frames that makeFrame builds; if they change,
    // the frames used for the SSIM comparison have to change too.
    EXPECT_EQ(renderer.streamColorspace(), COLORSPACE_REC_709);
    EXPECT_EQ(renderer.streamColorRange(), COLOR_RANGE_FULL);
    EXPECT_EQ(renderer.getRendererType(), RT_VULKAN);
}

} // namespace
