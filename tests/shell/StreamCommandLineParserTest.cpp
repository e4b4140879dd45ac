// The stream parser over the process-wide preferences on the test main's settings store: arguments →
// exit code, the first line on standard error, and the preferences it changed.
#include "StreamCommandLineParser.h"
#include "CommandLineTestSupport.h"
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <functional>

using twtest::CommandLineRun;
using twtest::programArguments;
using twtest::runWithCommandLineSeam;

namespace {

// Runs the stream parser on one option list per table row and compares how it ended, what it
// printed first and what it left in the preferences object. Each row starts from a cleared store
// and a new process-wide object, because the parser changes that object in place. The same body
// also checks that a parse stays in memory: the settings file keeps its bytes and no change signal
// is emitted. The help case stands apart, since it gives no host or app and reads standard output.
struct StreamCase {
    // Becomes part of the GoogleTest case name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // Appended after "stream host app", so a row lists only what it adds.
    QStringList options;
    int exitCode; // -1: the parse returns
    // Empty when nothing may be printed, as for a clean parse.
    const char* firstErrorLine;
    // Null in the rows that fail, where there are no resulting preferences to look at.
    std::function<bool(const StreamingPreferences&)> check;
};

class StreamTable : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamTable, WritesThePreferencesOrFails) {
    const StreamCase& row = GetParam();
    // Drops the object left by an earlier test before the store is cleared, so the next instance()
    // loads from the empty store and not from old values.
    delete StreamingPreferences::instance();
    QSettings().clear();
    StreamingPreferences* preferences = StreamingPreferences::instance();
    // Writes the loaded values out, so that there is a file to compare with after the parse.
    preferences->save();
    const QString settingsPath = QSettings().fileName();
    QFile before(settingsPath);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray stored = before.readAll();
    // The spies are attached after save(), so signals from the preparation are not counted.
    QSignalSpy displayChanges(preferences, &StreamingPreferences::displayModeChanged);
    QSignalSpy bitrateChanges(preferences, &StreamingPreferences::bitrateChanged);

    StreamCommandLineParser parser;
    // The seam records an exit and its code as well as the output, so rows that end the program
    // can be checked in this process.
    const CommandLineRun run = runWithCommandLineSeam([&] {
        parser.parse(programArguments(QStringList{"stream", "host", "app"} + row.options), preferences);
    });
    EXPECT_EQ(run.exited, row.exitCode >= 0);
    if (row.exitCode >= 0) {
        EXPECT_EQ(run.exitCode, row.exitCode);
    } else {
        EXPECT_EQ(parser.host(), QStringLiteral("host"));
        EXPECT_EQ(parser.appName(), QStringLiteral("app"));
    }
    // Section 0 is the text up to the first newline, or an empty string when nothing was printed.
    EXPECT_EQ(run.standardError.section(QLatin1Char('\n'), 0, 0).toStdString(), row.firstErrorLine);
    if (row.check) {
        EXPECT_TRUE(row.check(*preferences));
    }
    QFile after(settingsPath);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Options hold for this run only: -fps 500 changes the object, but the stored bytes stay the
    // same.
    EXPECT_EQ(after.readAll(), stored);
    EXPECT_EQ(displayChanges.count() + bitrateChanges.count(), 0);
    // The next test must not inherit the values this row changed.
    delete StreamingPreferences::instance();
}

// The bitrate of preferences made from a cleared store; a row with only -hdr must leave it as it
// is.
const int storedBitrate = 25000;

// The last of several conflicting options wins: -720 then 800x600 gives 800 x 600, and 800x600
// then -4K gives 3840 x 2160. A frame rate of 500 lies above 480 yet only warns, while 0 and x end
// with exit code 1. The row with x also asks for help and still fails, so a bad value takes
// precedence over -help.
INSTANTIATE_TEST_SUITE_P(
    Options, StreamTable,
    ::testing::Values(
        StreamCase{"LastResolutionCustom",
                   {"-720", "-resolution", "800x600"},
                   -1,
                   "",
                   [](const auto& p) { return p.width == 800 && p.height == 600; }},
        StreamCase{"LastResolutionFlag",
                   {"-resolution", "800x600", "-4K"},
                   -1,
                   "",
                   [](const auto& p) { return p.width == 3840 && p.height == 2160; }},
        StreamCase{"VsyncThenNoVsync",
                   {"-vsync", "-no-vsync"},
                   -1,
                   "",
                   [](const auto& p) { return !p.enableVsync; }},
        StreamCase{
            "NoVsyncThenVsync", {"-no-vsync", "-vsync"}, -1, "", [](const auto& p) { return p.enableVsync; }},
        StreamCase{"TouchscreenTrackpad",
                   {"-touchscreen-trackpad"},
                   -1,
                   "",
                   [](const auto& p) { return !p.absoluteTouchMode; }},
        StreamCase{"CodecIgnoringCase",
                   {"-video-codec", "hevc"},
                   -1,
                   "",
                   [](const auto& p) { return p.videoCodecConfig == StreamingPreferences::VCC_FORCE_HEVC; }},
        StreamCase{"CodecUnknown", {"-video-codec", "vp9"}, 1, "Invalid video-codec choice: vp9", nullptr},
        StreamCase{"FpsOutOfRangeWarns",
                   {"-fps", "500"},
                   -1,
                   "Warning: FPS is out of the supported range (10 - 480 FPS). Performance may suffer!",
                   [](const auto& p) { return p.fps == 500; }},
        StreamCase{"FpsSetsTheDefaultBitrate",
                   {"-fps", "60"},
                   -1,
                   "",
                   [](const auto& p) {
                       // Only -fps is given, so the size comes from the cleared store's 1920 x
                       // 1080 and the bitrate is recomputed for 60 frames per second.
                       return p.bitrateKbps == StreamingPreferences::getDefaultBitrate(1920, 1080, 60, false);
                   }},
        StreamCase{"NeitherKeepsTheStoredBitrate",
                   {"-hdr"},
                   -1,
                   "",
                   [](const auto& p) { return p.bitrateKbps == storedBitrate && p.enableHdr; }},
        StreamCase{"PacketSize1024",
                   {"-packet-size", "1024"},
                   -1,
                   "",
                   [](const auto& p) { return p.packetSize == 1024; }},
        StreamCase{"PacketSize1000",
                   {"-packet-size", "1000"},
                   1,
                   "Packet size must be greater than 1024 bytes",
                   nullptr},
        StreamCase{"FpsNotANumberBeforeHelp", {"-fps", "x", "-help"}, 1, "Invalid fps value: x", nullptr},
        StreamCase{"FpsZero", {"-fps", "0"}, 1, "Invalid fps value: 0", nullptr},
        StreamCase{"BitrateNegative", {"-bitrate", "-5"}, 1, "Invalid bitrate value: -5", nullptr},
        StreamCase{
            "ResolutionZeroWidth", {"-resolution", "0x600"}, 1, "Invalid resolution format: 0x600", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamHelpTest, HelpAloneIgnoresTheMissingHostAndApp) {
    StreamingPreferences* preferences = StreamingPreferences::instance();
    StreamCommandLineParser parser;
    const CommandLineRun run = runWithCommandLineSeam([&] {
        // Without help this list would lack its two positional arguments; with it the run has to
        // end with exit code 0.
        parser.parse(programArguments({"stream", "-help"}), preferences);
    });
    EXPECT_EQ(run.exitCode, 0);
    // Qt wraps long descriptions; the words and their order are what matter.
    const QString help = run.standardOutput.simplified();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: ")));
    EXPECT_TRUE(help.contains(QStringLiteral("Starts directly streaming a given app.")));
    EXPECT_TRUE(help.contains(QStringLiteral("Select display mode: borderless/fullscreen/windowed.")));
    EXPECT_TRUE(help.contains(QStringLiteral("Select audio config: 5.1-surround/7.1-surround/stereo.")));
    // The choices are listed in character order, capitals before small letters, hence HEVC before
    // auto.
    EXPECT_TRUE(help.contains(QStringLiteral("Select video codec: AV1/H.264/HEVC/auto.")));
    EXPECT_TRUE(help.contains(QStringLiteral("Select video decoder: auto/hardware/software.")));
    EXPECT_TRUE(help.contains(QStringLiteral("Select capture system key combos: always/fullscreen/never.")));
    EXPECT_LT(help.indexOf(QStringLiteral("--720")), help.indexOf(QStringLiteral("--resolution")));
    EXPECT_LT(help.indexOf(QStringLiteral("--yuv444")),
              help.indexOf(QStringLiteral("--capture-system-keys")));
    EXPECT_LT(help.indexOf(QStringLiteral("--video-codec")), help.indexOf(QStringLiteral("--video-decoder")));
}

} // namespace
