// The launch checks as one table: host records parsed from serverinfo answers, preferences and scripted
// probes in; the warnings, the format offer and the refusal out.
#include "../PreferencesFixture.h"
#include "NvComputer.h"
#include "NvHTTP.h"
#include "ScriptedProbes.h"
#include "Session.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>

namespace {

using Prefs = StreamingPreferences;

// hostRecord turns one of these into the text of a serverinfo answer, so a row describes a host by
// what it reports.
struct Host {
    const char* gfeVersion; // null: not reported
    // SCM_ bits, sent as one decimal number.
    int codecModes;
    int maxLumaPixelsHevc;
    // Changes only the reported state string, MJOLNIR_ or SUNSHINE_; the 5K H.264 rows differ in
    // nothing else about the host.
    bool nvidia;
};

// Has no 4:4:4 bit, which the 4:4:4 row relies on. Rows that need another version or vendor borrow
// its codecModes.
const Host kFullHost{"3.23.0.74", SCM_H264 | SCM_HEVC | SCM_HEVC_10BIT | SCM_AV1 | SCM_AV1_10BIT, 1869449984,
                     false};
const Host kH264Host{"3.23.0.74", SCM_H264, 0, false};
// Lacks AV1 as well as the 10-bit modes, so it serves both the forced AV1 row and the HDR row.
const Host kNoTenBitHost{"3.23.0.74", SCM_H264 | SCM_HEVC, 1869449984, false};

// Goes through NvComputer's own parsing instead of setting fields. The name Den given here comes
// back in the refusal text of the unsupported version test.
NvComputer hostRecord(const Host& host) {
    QString body = QStringLiteral("<hostname>Den</hostname><appversion>7.1.431.0</appversion>");
    if (host.gfeVersion != nullptr) {
        // With a null version the element is left out altogether, not sent empty.
        body += QStringLiteral("<GfeVersion>%1</GfeVersion>").arg(QLatin1String(host.gfeVersion));
    }
    // Each arg() fills the lowest-numbered marker still open, so the calls must stay in the order
    // luma limit, codec modes, state.
    body += QStringLiteral("<MaxLumaPixelsHEVC>%1</MaxLumaPixelsHEVC><ServerCodecModeSupport>%2"
                           "</ServerCodecModeSupport><gputype>Test GPU</gputype><state>%3</state>")
                .arg(host.maxLumaPixelsHevc)
                .arg(host.codecModes)
                .arg(host.nvidia ? QStringLiteral("MJOLNIR_STATE_SERVER_FREE")
                                 : QStringLiteral("SUNSHINE_SERVER_FREE"));
    NvHTTP client(NvHostAddress(QStringLiteral("127.0.0.1"), 47989), 0, QSslCertificate(), true);
    return NvComputer(client, QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><root "
                                             "status_code=\"200\">") +
                                  body + QStringLiteral("</root>"));
}

// Rows fill this by position, so a new field belongs at the end, with a default; one in the middle
// would shift the values of every row.
struct Case {
    const char* what;
    Host host;
    // Runs after check() has set its defaults and before the session exists, so it can override
    // them or change the environment. Null keeps the defaults.
    std::function<void(Prefs&)> settings;
    // The scripted probe answer for each VFMT_ format: 1 in the rows about software decoding, 2 in
    // those with hardware. A format that a row leaves out has no entry.
    std::map<int, int> decoders;
    // Expected in this order while warnings are on; with them off check() expects none.
    QStringList warnings;
    SupportedVideoFormatList formats;             // after the checks, when they pass
    // When set, the formats, width and audio layout of the row are not compared.
    QString refusal;                              // empty: the launch goes on
    int width = 1920;                             // the stream size after the checks
    int audioConfiguration = AUDIO_LAYOUT_STEREO; // after the checks
};

// An ALSA configuration whose only device is a stereo null sink: SDL opens "default" for stereo and
// 7.1 but "plug:surround51" for 5.1, which it does not define.
void useStereoOnlyAudioDevice() {
    // Static, so the file outlives this call: the audio device is opened later, during the checks.
    // The directory is removed when the process exits.
    static QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("asound.conf"));
    QFile file(path);
    // Written by the first call only. The 5.1 row calls this twice and the 7.1 row twice more, and
    // the later calls find the file in place.
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
        file.write("pcm.default { type null }\n");
        file.close();
    }
    // Takes the place of ALSA's normal configuration, so the machine's own devices are not
    // defined. Both variables last for the whole process; the table's loop resets them after each
    // run.
    setenv("ALSA_CONFIG_PATH", path.toLocal8Bit().constData(), 1);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
}

class SessionLaunchChecksTest : public twtest::PreferencesFixture {
  protected:
    void SetUp() override {
        PreferencesFixture::SetUp();
        // SDL's dummy driver opens without sound hardware, so rows that are not about audio do not
        // depend on the machine.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("TW_AUDIO");
    }
    void TearDown() override {
        unsetenv("TW_AUDIO");
        // Stored by the unsupported version test. Removing it here also covers a test that an
        // assertion ended early.
        QSettings().remove(QStringLiteral("latestsupportedversion-v1"));
        PreferencesFixture::TearDown();
    }

    // Runs one row through the launch steps: stream settings, then format offer, then validation,
    // which may still narrow the offer or refuse. A failed ASSERT leaves only this function, so
    // the table goes on with its next run.
    void check(const Case& c, bool warningsOn) {
        // All rows share the expectations below; this puts the row's name into each failure
        // message.
        SCOPED_TRACE(std::string(c.what) + (warningsOn ? "" : ", warnings off"));
        // Only the few values below are set here. For the others that rows change, such as
        // enableHdr or videoCodecConfig, each run depends on what reloaded() gives.
        Prefs& prefs = *reloaded();
        // Left on, it would bring the remote desktop mouse warning into rows that do not expect
        // it.
        prefs.absoluteMouseMode = false;
        prefs.configurationWarnings = warningsOn;
        prefs.width = 1920;
        prefs.height = 1080;
        if (c.settings) {
            c.settings(prefs);
        }
        probes.decoders = c.decoders;
        // Declared before the session, which gets a pointer to it, and so destroyed after it.
        NvComputer computer = hostRecord(c.host);
        Session session(&computer, NvApp());
        ASSERT_TRUE(session.configureStreamSettings());
        session.shapeVideoFormats(nullptr);
        // A spy records only what is emitted after it is attached, so it must come before
        // validateLaunch.
        QSignalSpy refusals(&session, &Session::displayLaunchError);
        const bool passed = session.validateLaunch(nullptr);
        // Joined into one string, the comparison covers the texts, their number and their order,
        // and a mismatch prints readably.
        EXPECT_EQ(session.launchWarnings.join(QLatin1Char('|')).toStdString(),
                  (warningsOn ? c.warnings : QStringList()).join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(passed, c.refusal.isEmpty());
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(refusals.count(), 0);
            EXPECT_EQ(session.supportedVideoFormats, c.formats);
            EXPECT_EQ(session.streamSettings.width, c.width);
            EXPECT_EQ(session.streamSettings.audioConfiguration, c.audioConfiguration);
        } else {
            // An ASSERT, because the next line reads the first recorded signal and there must be
            // one.
            ASSERT_EQ(refusals.count(), 1);
            EXPECT_EQ(refusals.at(0).at(0).toString(), c.refusal);
        }
    }

    // One object serves all runs of a test; check() replaces the whole decoder map, so no entry of
    // an earlier row remains.
    twtest::ScriptedProbes probes;
};

TEST_F(SessionLaunchChecksTest, WarningsNarrowingAndRefusals) {
    const QString softwareHevc =
        QStringLiteral("Using software decoding due to your selection to force HEVC "
                       "without GPU support. This may cause poor streaming performance.");
    const Case cases[] = {
        {"software H.264 only",
         kFullHost,
         nullptr,
         {{VFMT_H264, 1}, {VFMT_HEVC, 1}, {VFMT_AV1, 1}},
         {},
         {VFMT_H264, VFMT_HEVC, VFMT_AV1},
         {}},
        {"remote desktop mouse",
         kFullHost,
         [](Prefs& p) { p.absoluteMouseMode = true; },
         {{VFMT_HEVC, 2}},
         {QStringLiteral("Your selection to enable remote desktop mouse mode may cause problems in games.")},
         {VFMT_HEVC, VFMT_H264, VFMT_AV1},
         {}},
        {"forced software",
         kFullHost,
         [](Prefs& p) { p.videoDecoderSelection = Prefs::VDS_FORCE_SOFTWARE; },
         {{VFMT_HEVC, 1}},
         {QStringLiteral("Your settings selection to force software decoding may cause poor streaming "
                         "performance.")},
         {VFMT_H264, VFMT_HEVC, VFMT_AV1},
         {}},
        {"forced HEVC to a host without HEVC",
         kH264Host,
         [](Prefs& p) { p.videoCodecConfig = Prefs::VCC_FORCE_HEVC; },
         {{VFMT_H264, 2}},
         {QStringLiteral("Your host PC doesn't support encoding HEVC.")},
         {VFMT_H264},
         {}},
        {"forced HEVC in software",
         kFullHost,
         [](Prefs& p) { p.videoCodecConfig = Prefs::VCC_FORCE_HEVC; },
         {{VFMT_HEVC, 1}},
         {softwareHevc},
         {VFMT_HEVC},
         {}},
        {"forced AV1 to a host without AV1",
         kNoTenBitHost,
         [](Prefs& p) { p.videoCodecConfig = Prefs::VCC_FORCE_AV1; },
         {{VFMT_HEVC, 2}},
         {QStringLiteral("Your host software or GPU doesn't support encoding AV1.")},
         {VFMT_HEVC},
         {}},
        {"H.264 host, client with hardware HEVC only",
         kH264Host,
         nullptr,
         {{VFMT_HEVC, 2}},
         {QStringLiteral(
             "Your host PC and client PC don't support the same video codecs. This may cause poor "
             "streaming performance.")},
         {VFMT_H264},
         {}},
        {"HDR with forced H.264 warns once",
         kFullHost,
         [](Prefs& p) {
             // HDR and forced H.264 contradict each other, yet exactly one text is expected: a
             // second one would lengthen the joined string and fail the row.
             p.enableHdr = true;
             p.videoCodecConfig = Prefs::VCC_FORCE_H264;
         },
         {{VFMT_H264, 2}},
         {QStringLiteral("This PC's GPU doesn't support 10-bit HEVC or AV1 decoding for HDR streaming.")},
         {VFMT_H264},
         {}},
        {"HDR to a host without 10-bit",
         kNoTenBitHost,
         [](Prefs& p) { p.enableHdr = true; },
         {{VFMT_HEVC_10BIT, 2}},
         {QStringLiteral("Your host PC doesn't support HDR streaming.")},
         {VFMT_HEVC, VFMT_H264},
         {}},
        {"HDR forced HEVC without Main10 decoding",
         kFullHost,
         [](Prefs& p) {
             // The client decodes HEVC in hardware but has no entry for VFMT_HEVC_10BIT, so the
             // launch is expected to go on with 8-bit HEVC.
             p.enableHdr = true;
             p.videoCodecConfig = Prefs::VCC_FORCE_HEVC;
         },
         {{VFMT_HEVC, 2}},
         {QStringLiteral("This PC's GPU doesn't support HEVC Main10 decoding for HDR streaming.")},
         {VFMT_HEVC},
         {}},
        {"4:4:4 to a host without 4:4:4",
         kFullHost,
         [](Prefs& p) { p.enableYUV444 = true; },
         {{VFMT_HEVC_444, 2}},
         {QStringLiteral("Your host PC doesn't support YUV 4:4:4 streaming.")},
         {VFMT_HEVC, VFMT_H264, VFMT_AV1},
         {}},
        {"4K to GFE 2",
         {"2.11.4", kFullHost.codecModes, 1869449984, true},
         [](Prefs& p) {
             // 3840 goes in and 1920 is expected after the checks: the launch continues at a
             // smaller size instead of being refused.
             p.width = 3840;
             p.height = 2160;
         },
         {{VFMT_HEVC, 2}},
         {QStringLiteral("GeForce Experience 3.0 or higher is required for 4K streaming.")},
         {VFMT_HEVC, VFMT_H264, VFMT_AV1},
         {},
         1920},
        {"4K to a host without a GFE version",
         {nullptr, kFullHost.codecModes, 1869449984, false},
         [](Prefs& p) {
             // A host that reports no version is expected to be treated like the 2.11.4 one above,
             // with the same text and the same fall to 1920.
             p.width = 3840;
             p.height = 2160;
         },
         {{VFMT_HEVC, 2}},
         {QStringLiteral("GeForce Experience 3.0 or higher is required for 4K streaming.")},
         {VFMT_HEVC, VFMT_H264, VFMT_AV1},
         {},
         1920},
        {"no audio device",
         kFullHost,
         [](Prefs&) { setenv("TW_AUDIO", "none", 1); },
         {{VFMT_HEVC, 2}},
         {QStringLiteral("Failed to open audio device. Audio will be unavailable during this session.")},
         {VFMT_HEVC, VFMT_H264, VFMT_AV1},
         {}},
        {"5.1 on a stereo-only device",
         kFullHost,
         [](Prefs& p) {
             // The 5.1 device is not defined in this configuration, so the layout is expected to
             // fall back to stereo, with warnings on or off.
             p.audioConfig = Prefs::AC_51_SURROUND;
             useStereoOnlyAudioDevice();
         },
         {{VFMT_HEVC, 2}},
         {QStringLiteral(
             "Your selected surround sound setting is not supported by the current audio device.")},
         {VFMT_HEVC, VFMT_H264, VFMT_AV1},
         {},
         1920,
         AUDIO_LAYOUT_STEREO},
        {"7.1 on the same device",
         kFullHost,
         [](Prefs& p) {
             // 7.1 opens through "default", which is defined, so the layout stays and no warning
             // is due.
             p.audioConfig = Prefs::AC_71_SURROUND;
             useStereoOnlyAudioDevice();
         },
         {{VFMT_HEVC, 2}},
         {},
         {VFMT_HEVC, VFMT_H264, VFMT_AV1},
         {},
         1920,
         AUDIO_LAYOUT_7_1},
        {"5K H.264 to NVIDIA",
         {"3.23.0.74", kFullHost.codecModes, 1869449984, true},
         [](Prefs& p) {
             // The height stays at check()'s 1080, so the width alone takes this over the limit.
             p.width = 5120;
             p.videoCodecConfig = Prefs::VCC_FORCE_H264;
         },
         {{VFMT_H264, 2}},
         {},
         {},
         QStringLiteral("Video resolutions over 4K are not supported by the H.264 codec.")},
        {"5K H.264 to other host software",
         kFullHost,
         [](Prefs& p) {
             // The same settings as the row above; only the host's vendor differs, and the launch
             // passes with the width still 5120.
             p.width = 5120;
             p.videoCodecConfig = Prefs::VCC_FORCE_H264;
         },
         {{VFMT_H264, 2}},
         {},
         {VFMT_H264},
         {},
         5120},
        {"5K to an NVIDIA host without HEVC",
         {"3.23.0.74", SCM_H264, 0, true},
         [](Prefs& p) { p.width = 5120; },
         {{VFMT_H264, 2}},
         {},
         {},
         QStringLiteral("Your host PC's GPU doesn't support streaming video resolutions over 4K.")},
        {"forced hardware without hardware",
         kFullHost,
         [](Prefs& p) { p.videoDecoderSelection = Prefs::VDS_FORCE_HARDWARE; },
         {{VFMT_H264, 1}},
         {},
         {},
         QStringLiteral(
             "Your selection to force hardware decoding cannot be satisfied due to missing hardware "
             "decoding support on this PC's GPU.")},
        {"forced hardware and codec",
         kFullHost,
         [](Prefs& p) {
             // With no decoder at all and a codec forced too, the refusal is expected to name both
             // settings, unlike the row above, which forces only hardware.
             p.videoDecoderSelection = Prefs::VDS_FORCE_HARDWARE;
             p.videoCodecConfig = Prefs::VCC_FORCE_AV1;
         },
         {},
         {},
         {},
         QStringLiteral(
             "Your codec selection and force hardware decoding setting are not compatible. This PC's "
             "GPU lacks support for decoding your chosen codec.")},
    };
    for (const Case& c : cases) {
        // The second run shows that switching warnings off hides only the texts: formats, width,
        // audio layout and refusal are expected unchanged.
        for (bool warningsOn : {true, false}) {
            check(c, warningsOn);
            // A row's settings may have changed these process-wide variables. Resetting them here,
            // not at the end of check(), also works when an ASSERT made it return early.
            unsetenv("TW_AUDIO");
            unsetenv("ALSA_CONFIG_PATH");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        }
    }
}

TEST_F(SessionLaunchChecksTest, UnsupportedHostVersionIsRefusedAlways) {
    QSettings().setValue(QStringLiteral("latestsupportedversion-v1"), QStringLiteral("3.20"));
    const Case c{"unsupported",
                 {"3.23.0.74", kFullHost.codecModes, 1869449984, true},
                 nullptr,
                 {},
                 {},
                 {},
                 QStringLiteral("The version of GeForce Experience on Den is not supported by this build of "
                                "Tidewatch. You must update Tidewatch to stream from Den.")};
    check(c, true);
    // The same refusal is expected again, since the preference for warnings has no say in
    // refusals.
    check(c, false);
}

} // namespace
