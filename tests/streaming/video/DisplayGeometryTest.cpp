/*
 * Checks the geometry and platform helpers: aspect-ratio fitting, conversion to normalized device
 * coordinates, AES-NI detection, and the SDL window and display queries. The arithmetic tests need
 * no display, while those on the DisplayGeometryWindow fixture use a real SDL window or display,
 * expected to be 1280 x 720 with no known refresh rate. Tests that create a window destroy it
 * themselves.
 */
#include "DisplayGeometry.h"

#include "SdlLogCapture.h"
#include "VideoTestDisplay.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

struct FitCase {
    SDL_Rect source;
    SDL_Rect destination;
    SDL_Rect expected;
};

class ScaleToFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(ScaleToFit, FitsTheAspectRatioCentred) {
    const FitCase& c = GetParam();
    // scaleToFit() reads the destination and overwrites it with the result, so it works on a copy
    // of the const parameter. For 4:3 in 1920 x 1080 the width becomes 1080 * 4 / 3 = 1440 and x
    // moves by (1920 - 1440) / 2 = 240.
    SDL_Rect destination = c.destination;
    DisplayGeometry::scaleToFit(&c.source, &destination);
    EXPECT_EQ(destination.x, c.expected.x);
    EXPECT_EQ(destination.y, c.expected.y);
    EXPECT_EQ(destination.w, c.expected.w);
    EXPECT_EQ(destination.h, c.expected.h);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaleToFit,
                         ::testing::Values(
                             // ceiling(562.5) = 563, and (1000 - 563) / 2 rounds toward zero
                             FitCase{{0, 0, 1920, 1080}, {0, 0, 1000, 1000}, {0, 218, 1000, 563}},
                             FitCase{{0, 0, 1280, 720}, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
                             FitCase{{0, 0, 4, 3}, {0, 0, 1920, 1080}, {240, 0, 1440, 1080}},
                             // an offset destination keeps its position and is only shifted
                             FitCase{{0, 0, 4, 3}, {100, 50, 1920, 1080}, {340, 50, 1440, 1080}},
                             FitCase{{0, 0, 1920, 1080}, {10, 20, 1000, 1000}, {10, 238, 1000, 563}}));

TEST(NormalizedDeviceCoordinates, WholeViewportAndAQuarter) {
    SDL_FRect out;
    DisplayGeometry::toNormalizedDeviceCoordinates(SDL_Rect{0, 0, 1920, 1080}, out, 1920, 1080);
    EXPECT_FLOAT_EQ(out.x, -1.0f);
    EXPECT_FLOAT_EQ(out.y, -1.0f);
    EXPECT_FLOAT_EQ(out.w, 2.0f);
    EXPECT_FLOAT_EQ(out.h, 2.0f);

    // x becomes 960 * 2 / 1920 - 1 = 0 and the width 480 * 2 / 1920 = 0.5. A y of 0 maps to -1, so
    // the axis is not flipped.
    SDL_FRect inPlace{960, 0, 480, 270};
    DisplayGeometry::toNormalizedDeviceCoordinatesInPlace(inPlace, 1920, 1080);
    EXPECT_FLOAT_EQ(inPlace.x, 0.0f);
    EXPECT_FLOAT_EQ(inPlace.y, -1.0f);
    EXPECT_FLOAT_EQ(inPlace.w, 0.5f);
    EXPECT_FLOAT_EQ(inPlace.h, 0.5f);
}

TEST(AesNi, MatchesTheProcessorFlags) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    bool listed = false;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) == 0) {
            std::istringstream flags(line);
            std::string flag;
            // Splitting on whitespace compares whole names, so "vaes" does not pass for "aes". The
            // first processor's list is enough.
            while (flags >> flag) {
                listed = listed || flag == "aes";
            }
            break;
        }
    }
    EXPECT_EQ(DisplayGeometry::hasAesNi(), listed);
}

TEST(PlatformWindowFlags, CarryVulkan) {
    EXPECT_EQ(DisplayGeometry::platformWindowFlags(), static_cast<Uint32>(SDL_WINDOW_VULKAN));
}

using DisplayGeometryWindow = VideoDisplayTest;

TEST_F(DisplayGeometryWindow, TestWindowIsHiddenVulkan1280x720) {
    SDL_Window* window = DisplayGeometry::createTestWindow();
    ASSERT_NE(window, nullptr) << SDL_GetError();
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    const Uint32 flags = SDL_GetWindowFlags(window);
    EXPECT_NE(flags & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_NE(flags & SDL_WINDOW_VULKAN, 0u);
    SDL_DestroyWindow(window);
}

TEST_F(DisplayGeometryWindow, UnknownRefreshRateIs60WithTheWarning) {
    twtest::SdlLogCapture::install();
    SDL_Window* window = DisplayGeometry::createTestWindow();
    ASSERT_NE(window, nullptr) << SDL_GetError();
    EXPECT_EQ(DisplayGeometry::refreshRate(window), 60);
    EXPECT_EQ(twtest::SdlLogCapture::count("Refresh rate unknown; assuming 60 Hz"), 1)
        << twtest::SdlLogCapture::dump();
    SDL_DestroyWindow(window);
}

TEST_F(DisplayGeometryWindow, NativeDesktopMode) {
    twtest::SdlLogCapture::install();
    SDL_DisplayMode mode;
    // Starting from -1 proves that the call fills in the bounds, since 0 is a valid position.
    SDL_Rect bounds{-1, -1, -1, -1};
    ASSERT_TRUE(DisplayGeometry::nativeDesktopMode(0, &mode, &bounds));
    EXPECT_EQ(bounds.x, 0);
    EXPECT_EQ(bounds.y, 0);
    EXPECT_EQ(bounds.w, 1280);
    EXPECT_EQ(bounds.h, 720);

    // Display indices start at 0, so the count itself is the first invalid one. The call has to
    // fail without logging.
    EXPECT_FALSE(DisplayGeometry::nativeDesktopMode(SDL_GetNumVideoDisplays(), &mode, &bounds));
    EXPECT_TRUE(twtest::SdlLogCapture::messages().empty()) << twtest::SdlLogCapture::dump();
}

} // namespace
