// The session on this machine's own decoders, on a private Xvfb screen of 1920 x 1040 (SDL's x11
// driver): initialize with the real probes.
#include "../PreferencesFixture.h"
#include "KeepDriversLoaded.h"
#include "NvComputer.h"
#include "NvHTTP.h"
#include "SdlLogCapture.h"
#include "Session.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using twtest::SdlLogCapture;

NvComputer threeCodecHost() {
    NvHTTP client(NvHostAddress(QStringLiteral("127.0.0.1"), 47989), 0, QSslCertificate(), true);
    return NvComputer(client,
                      QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><root status_code=\"200\">"
                                     "<hostname>Den</hostname><appversion>7.1.431.0</appversion>"
                                     "<GfeVersion>3.23.0.74</GfeVersion><MaxLumaPixelsHEVC>1869449984"
                                     "</MaxLumaPixelsHEVC><ServerCodecModeSupport>%1</ServerCodecModeSupport>"
                                     "<gputype>Test GPU</gputype><state>SUNSHINE_SERVER_FREE</state></root>")
                          .arg(SCM_H264 | SCM_HEVC | SCM_AV1));
}

class SessionRealProbesTest : public twtest::PreferencesFixture {
  protected:
    static void SetUpTestSuite() {
        // The probes open Vulkan and GL; their drivers stay mapped so that their leaks stay theirs.
        twtest::keepVulkanDriverLoaded();
        twtest::keepGlDriverLoaded();
        display = new twtest::XvfbDisplay("1920x1040x24");
    }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(display->running()) << display->error();
        PreferencesFixture::SetUp();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SdlLogCapture::install();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        PreferencesFixture::TearDown();
    }

    static twtest::XvfbDisplay* display;
};

twtest::XvfbDisplay* SessionRealProbesTest::display = nullptr;

// Every 8-bit format decodes in software here: H.264 leads, then HEVC and AV1, and nothing is warned.
TEST_F(SessionRealProbesTest, InitializePicksH264) {
    StreamingPreferences* prefs = StreamingPreferences::instance();
    prefs->absoluteMouseMode = false;
    prefs->width = 1280;
    prefs->height = 720;
    NvComputer computer = threeCodecHost();
    Session session(&computer, NvApp());
    ASSERT_TRUE(session.initialize(nullptr)) << SdlLogCapture::dump();
    EXPECT_EQ(session.supportedVideoFormats, SupportedVideoFormatList({VFMT_H264, VFMT_HEVC, VFMT_AV1}));
    EXPECT_EQ(session.streamSettings.videoFormats, VFMT_H264);
    EXPECT_TRUE(session.launchWarnings.isEmpty()) << session.launchWarnings.join('|').toStdString();
    // A decoder that pulls its units gets no submit callback.
    EXPECT_EQ(session.videoCallbacks.submitDecodeUnit == nullptr,
              (session.videoCallbacks.capabilityFlags & CAPABILITY_PULL_RENDERER) != 0);
    EXPECT_EQ(SdlLogCapture::count("Server GPU: Test GPU"), 1);
    EXPECT_EQ(SdlLogCapture::count("Server GFE version: 3.23.0.74"), 1);
}

} // namespace
