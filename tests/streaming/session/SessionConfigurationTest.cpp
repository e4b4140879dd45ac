// The stream configuration of initialize, step by step: the stream settings, the format offer shaped by
// scripted probes, and the full-screen flag.
#include "../PreferencesFixture.h"
#include "NvComputer.h"
#include "ScriptedProbes.h"
#include "SdlLogCapture.h"
#include "Session.h"

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>

namespace {

using Prefs = StreamingPreferences;
using twtest::SdlLogCapture;

// Runs single steps of the session's set-up on real Session objects. The preferences, two
// environment variables and the scripted probes are the inputs, so the results do not depend on
// the machine's decoders, CPU or desktop.
class SessionConfigurationTest : public twtest::PreferencesFixture {
  protected:
    void SetUp() override {
        PreferencesFixture::SetUp();
        // Both variables steer the choice of the full-screen flag, so values from the calling
        // shell must not leak in.
        unsetenv("HAS_DESKTOP_ENVIRONMENT");
        unsetenv("GL_IS_SLOW");
        SdlLogCapture::install();
    }
    void TearDown() override {
        unsetenv("HAS_DESKTOP_ENVIRONMENT");
        unsetenv("GL_IS_SLOW");
        PreferencesFixture::TearDown();
    }
    Prefs& prefs() { return *Prefs::instance(); }

    NvComputer computer;
    // Building this member installs the probes for the whole class Session, and destroying it
    // removes them. The probe functions read its fields when called, so a test may change
    // decoders, aesNi or cpus at any time before the step that asks.
    twtest::ScriptedProbes probes;
};

TEST_F(SessionConfigurationTest, ShapingByCodecPreferenceAndProbes) {
    struct Case {
        const char* what;
        Prefs::VideoCodecConfig codec;
        bool hdr;
        bool yuv;
        Prefs::VideoDecoderSelection selection;
        std::map<int, int> decoders;
        SupportedVideoFormatList expected;
    };
    // The order of each expected list is the order of preference. With no hardware result H.264
    // leads, while a 2 for HEVC or AV1 moves that format to the front. With HDR, a 10-bit HEVC
    // probe of 0 and a 2 for 10-bit AV1, the 10-bit HEVC entry is gone and AV1 leads. If both
    // 10-bit probes give 0, the list is the same as without HDR.
    const Case cases[] = {
        {"auto, hardware HEVC", Prefs::VCC_AUTO, false, false, Prefs::VDS_AUTO, {{VFMT_HEVC, 2}},
         {VFMT_HEVC, VFMT_H264, VFMT_AV1}},
        {"auto, software only", Prefs::VCC_AUTO, false, false, Prefs::VDS_AUTO,
         {{VFMT_HEVC, 1}, {VFMT_AV1, 1}, {VFMT_H264, 1}}, {VFMT_H264, VFMT_HEVC, VFMT_AV1}},
        {"auto, hardware AV1 only", Prefs::VCC_AUTO, false, false, Prefs::VDS_AUTO, {{VFMT_AV1, 2}},
         {VFMT_AV1, VFMT_H264, VFMT_HEVC}},
        {"HDR, no HEVC, hardware AV1 10-bit", Prefs::VCC_AUTO, true, false, Prefs::VDS_AUTO,
         {{VFMT_AV1_10BIT, 2}}, {VFMT_AV1_10BIT, VFMT_AV1, VFMT_H264, VFMT_HEVC}},
        {"HDR, no 10-bit at all, hardware HEVC", Prefs::VCC_AUTO, true, false, Prefs::VDS_AUTO,
         {{VFMT_HEVC, 2}}, {VFMT_HEVC, VFMT_H264, VFMT_AV1}},
        {"forced AV1 keeps HEVC behind", Prefs::VCC_FORCE_AV1, false, false, Prefs::VDS_AUTO, {},
         {VFMT_AV1, VFMT_HEVC}},
        {"forced H.264", Prefs::VCC_FORCE_H264, false, false, Prefs::VDS_AUTO, {}, {VFMT_H264}},
        {"forced HEVC", Prefs::VCC_FORCE_HEVC, false, false, Prefs::VDS_AUTO, {}, {VFMT_HEVC}},
        {"forced HEVC HDR (old)", Prefs::VCC_FORCE_HEVC_HDR_DEPRECATED, true, false, Prefs::VDS_AUTO, {},
         {VFMT_HEVC_10BIT, VFMT_HEVC}},
        {"HDR x 4:4:4, hardware HEVC 4:4:4 10-bit", Prefs::VCC_AUTO, true, true, Prefs::VDS_AUTO,
         {{VFMT_HEVC_444_10BIT, 2}},
         {VFMT_HEVC_444_10BIT, VFMT_AV1_444_10BIT, VFMT_HEVC_10BIT, VFMT_AV1_10BIT, VFMT_HEVC_444,
          VFMT_H264_444, VFMT_AV1_444, VFMT_HEVC, VFMT_H264, VFMT_AV1}},
        {"4:4:4 without HDR, software", Prefs::VCC_AUTO, false, true, Prefs::VDS_AUTO, {},
         {VFMT_H264_444, VFMT_HEVC_444, VFMT_AV1_444, VFMT_H264, VFMT_HEVC, VFMT_AV1}},
        {"software forced with HDR", Prefs::VCC_AUTO, true, false, Prefs::VDS_FORCE_SOFTWARE,
         {{VFMT_HEVC_10BIT, 1}, {VFMT_AV1_10BIT, 1}},
         {VFMT_AV1_10BIT, VFMT_HEVC_10BIT, VFMT_AV1, VFMT_HEVC, VFMT_H264}},
    };
    for (const Case& c : cases) {
        prefs().videoCodecConfig = c.codec;
        prefs().enableHdr = c.hdr;
        prefs().enableYUV444 = c.yuv;
        prefs().videoDecoderSelection = c.selection;
        prefs().width = 2560;
        prefs().height = 1440;
        prefs().fps = 120;
        // The record is emptied along with the new script, so the checks below see only what this
        // case's session asked.
        probes.decoders = c.decoders;
        probes.asked.clear();
        Session session(&computer, NvApp());
        // This must come before the shaping, because the probes are asked with the size and rate
        // that it puts into the stream settings.
        ASSERT_TRUE(session.configureStreamSettings());
        session.shapeVideoFormats(nullptr);
        EXPECT_EQ(session.supportedVideoFormats, c.expected) << c.what;
        // The loop checks nothing when no probe was asked, which is why the emptiness of the
        // record is tested separately below.
        for (const twtest::DecoderProbe& asked : probes.asked) {
            EXPECT_EQ(asked.decoderSelection, c.selection) << c.what;
            EXPECT_EQ(asked.width, 2560);
            EXPECT_EQ(asked.height, 1440);
            EXPECT_EQ(asked.fps, 120);
        }
        // Probes are asked exactly when the codec is left on automatic; a forced codec settles the
        // list without them, with or without HDR.
        EXPECT_EQ(probes.asked.empty(), c.codec != Prefs::VCC_AUTO) << c.what;
    }
}

TEST_F(SessionConfigurationTest, StreamSettingsFromPreferencesAndOverride) {
    prefs().width = 1280;
    prefs().height = 720;
    prefs().fps = 60;
    prefs().bitrateKbps = 10000;
    Session session(&computer, NvApp());
    ASSERT_TRUE(session.configureStreamSettings());
    EXPECT_EQ(session.streamSettings.width, 1280);
    EXPECT_EQ(session.streamSettings.height, 720);
    EXPECT_EQ(session.streamSettings.fps, 60);
    EXPECT_EQ(session.streamSettings.bitrateKbps, 10000);
    // The callback tables are filled in the same step as the settings, so the core can be started
    // from them once it succeeds.
    EXPECT_EQ(session.videoCallbacks.setup, &Session::videoSetup);
    EXPECT_EQ(session.audioCallbacks.setup, &Session::audioSetup);
    EXPECT_EQ(session.audioCallbacks.cleanup, &Session::audioCleanup);
    EXPECT_EQ(session.audioCallbacks.submitAudioPacket, &Session::audioSubmitPacket);
    EXPECT_EQ(session.audioCallbacks.start, nullptr);
    EXPECT_EQ(session.audioCallbacks.capabilityFlags, CAPABILITY_AUDIO_10MS_LOW_BITRATE);
    EXPECT_EQ(SdlLogCapture::count("Video bitrate: 10000 kbps"), 1);

    Session replacement(&computer, NvApp());
    // The preferences still say 1280x720 at 60, so the values below can only come from the
    // override, in the order width, height, rate and bitrate.
    replacement.qualityOverride = {2560, 1440, 120, 40000};
    ASSERT_TRUE(replacement.configureStreamSettings());
    EXPECT_EQ(replacement.streamSettings.width, 2560);
    EXPECT_EQ(replacement.streamSettings.height, 1440);
    EXPECT_EQ(replacement.streamSettings.fps, 120);
    EXPECT_EQ(replacement.streamSettings.bitrateKbps, 40000);
}

TEST_F(SessionConfigurationTest, EncryptionMaskByAesAndCpuCount) {
    struct Case {
        bool aesNi;
        int cpus;
        int mask;
    };
    // Full encryption needs both AES instructions and more than two CPUs: 3 CPUs with AES give -1,
    // which has every bit set, while 2 CPUs with AES or 16 without it leave audio alone encrypted.
    for (const Case& c : {Case{true, 3, -1}, Case{true, 2, ENCRYPT_AUDIO}, Case{false, 16, ENCRYPT_AUDIO},
                          Case{false, 1, ENCRYPT_AUDIO}}) {
        probes.aesNi = c.aesNi;
        probes.cpus = c.cpus;
        Session session(&computer, NvApp());
        ASSERT_TRUE(session.configureStreamSettings());
        EXPECT_EQ(session.streamSettings.encryptionMask, c.mask) << c.aesNi << " " << c.cpus;
    }
}

// Each value of the audio setting gives its layout; a stored value outside the enumeration plays stereo
// instead of leaving the core no audio stream.
TEST_F(SessionConfigurationTest, AudioConfigurationForEachSetting) {
    struct Case {
        int setting;
        int configuration;
        const char* channels;
        const char* mask;
    };
    // The configuration holds the channel mask from bit 16 up, the channel count in the next byte
    // and 0xCA at the bottom. For 5.1 that is 0x3F, 0x06 and 0xCA, giving 0x3F06CA; for stereo
    // 0x3, 0x02 and 0xCA give 0x302CA.
    for (const Case& c : {Case{Prefs::AC_STEREO, 0x302CA, "2", "3"}, Case{Prefs::AC_51_SURROUND, 0x3F06CA, "6", "3F"},
                          Case{Prefs::AC_71_SURROUND, 0x63F08CA, "8", "63F"}, Case{7, 0x302CA, "2", "3"},
                          Case{-1, 0x302CA, "2", "3"}}) {
        // The cast lets 7 and -1 through, just as a damaged settings file could supply them.
        prefs().audioConfig = static_cast<Prefs::AudioConfig>(c.setting);
        SdlLogCapture::clear();
        Session session(&computer, NvApp());
        ASSERT_TRUE(session.configureStreamSettings());
        EXPECT_EQ(session.streamSettings.audioConfiguration, c.configuration) << c.setting;
        EXPECT_EQ(SdlLogCapture::count(std::string("Audio channel count: ") + c.channels), 1);
        EXPECT_EQ(SdlLogCapture::count(std::string("Audio channel mask: ") + c.mask), 1);
        // The enumeration covers 0 to 2, so the fallback message is expected once for 7 and -1 and
        // not at all for the others.
        const bool known = c.setting >= 0 && c.setting <= 2;
        EXPECT_EQ(SdlLogCapture::count("Unknown audio configuration " + std::to_string(c.setting) + "; using stereo"),
                  known ? 0 : 1);
    }
}

TEST_F(SessionConfigurationTest, FreshKeyEverySessionAndIvPrefixOnly) {
    Session first(&computer, NvApp());
    Session second(&computer, NvApp());
    ASSERT_TRUE(first.configureStreamSettings());
    ASSERT_TRUE(second.configureStreamSettings());
    // The sessions share one computer and one set of preferences, so a difference can only come
    // from the random generator. Two 4-byte prefixes agree by chance about once in four billion
    // runs.
    EXPECT_NE(std::memcmp(first.streamSettings.sessionAesKey, second.streamSettings.sessionAesKey, 16), 0);
    EXPECT_NE(std::memcmp(first.streamSettings.sessionAesIv, second.streamSettings.sessionAesIv, 4), 0);
    for (const Session* session : {&first, &second}) {
        const uint8_t* iv = session->streamSettings.sessionAesIv;
        // Only the first 4 of the 16 IV bytes are random; the other 12 must stay zero.
        EXPECT_TRUE(std::all_of(iv + 4, iv + 16, [](uint8_t b) { return b == 0; }));
    }
}

// A random generator that fails leaves no predictable key: the configuration fails.
TEST_F(SessionConfigurationTest, FailedRandomGeneratorFailsTheConfiguration) {
    // A copy of the default method with just the bytes function replaced, whose result 0 means
    // failure to OpenSSL's callers.
    RAND_METHOD failing = *RAND_OpenSSL();
    failing.bytes = [](unsigned char*, int) { return 0; };
    ASSERT_EQ(RAND_set_rand_method(&failing), 1);
    Session session(&computer, NvApp());
    SdlLogCapture::clear();
    const bool configured = session.configureStreamSettings();
    // OpenSSL keeps the pointer rather than a copy, so the default must be restored before the
    // local object goes away. The result is held in a variable, so the checks run with the normal
    // generator back in place.
    RAND_set_rand_method(nullptr);
    EXPECT_FALSE(configured);
    EXPECT_EQ(SdlLogCapture::count("RAND_bytes() failed: no session key"), 1) << SdlLogCapture::dump();
}

TEST_F(SessionConfigurationTest, FullScreenFlagByWindowModeDesktopAndSlowGl) {
    struct Case {
        Prefs::WindowMode mode;
        const char* desktop; // HAS_DESKTOP_ENVIRONMENT, null: unset
        const char* glSlow;  // GL_IS_SLOW
        int flag;
        bool startsFullScreen;
    };
    // 1 is SDL's real full-screen mode and 0x1001 its borderless desktop one. Without a desktop
    // environment ("0") the flag is 1 and even windowed mode starts full screen. Slow GL changes
    // the flag to 1 for windowed mode but still starts it in a window; WM_FULLSCREEN_DESKTOP keeps
    // 0x1001 despite it.
    const Case cases[] = {
        {Prefs::WM_FULLSCREEN, nullptr, nullptr, 1, true},
        {Prefs::WM_FULLSCREEN, "0", "1", 1, true},
        {Prefs::WM_FULLSCREEN_DESKTOP, nullptr, nullptr, 0x1001, true},
        {Prefs::WM_FULLSCREEN_DESKTOP, "0", nullptr, 1, true},
        {Prefs::WM_FULLSCREEN_DESKTOP, "1", "1", 0x1001, true},
        {Prefs::WM_WINDOWED, nullptr, nullptr, 0x1001, false},
        {Prefs::WM_WINDOWED, "0", nullptr, 1, true},
        {Prefs::WM_WINDOWED, nullptr, "1", 1, false},
        {Prefs::WM_WINDOWED, "1", "0", 0x1001, false},
    };
    for (const Case& c : cases) {
        // Null has to remove the variable, because unset and "0" mean different things: an unset
        // HAS_DESKTOP_ENVIRONMENT counts as having a desktop. It also clears what the previous
        // case left.
        const auto set = [](const char* name, const char* value) {
            value != nullptr ? setenv(name, value, 1) : unsetenv(name);
        };
        set("HAS_DESKTOP_ENVIRONMENT", c.desktop);
        set("GL_IS_SLOW", c.glSlow);
        prefs().windowMode = c.mode;
        Session session(&computer, NvApp());
        // The choice depends on the window mode and the environment, so the stream settings need
        // not be configured first.
        session.chooseFullScreenFlag();
        EXPECT_EQ(session.fullScreenFlag, c.flag)
            << c.mode << " " << (c.desktop ? c.desktop : "-") << " " << (c.glSlow ? c.glSlow : "-");
        EXPECT_EQ(session.isFullScreen, c.startsFullScreen) << c.mode << " " << (c.desktop ? c.desktop : "-");
    }
}

} // namespace
