#include "StreamCommandLineParser.h"

#include "ActionOptionParser.h"
#include "StreamingPreferences.h"

#include <QRegularExpression>

namespace {

// The number of the choice given for `name`, matched ignoring case.
int chosenNumber(ActionOptionParser& parser, const QString& name, const QMap<QString, int>& table) {
    const QString word = parser.readChoice(name);
    for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
        if (entry.key().compare(word, Qt::CaseInsensitive) == 0) {
            return entry.value();
        }
    }
    return 0;
}

// An fps or bitrate that can stream: at least 1.
int readPositiveInt(ActionOptionParser& parser, const QString& name) {
    const int value = parser.readInt(name);
    if (value < 1) {
        parser.failWithHelp(QStringLiteral("Invalid %1 value: %2").arg(name, parser.value(name)));
    }
    return value;
}

void warn(const char* text) {
    ActionOptionParser::printMessage(QString::fromLatin1(text), true);
}

} // namespace

StreamCommandLineParser::StreamCommandLineParser() {
    windowModes_ = {{QStringLiteral("fullscreen"), StreamingPreferences::WM_FULLSCREEN},
                    {QStringLiteral("windowed"), StreamingPreferences::WM_WINDOWED},
                    {QStringLiteral("borderless"), StreamingPreferences::WM_FULLSCREEN_DESKTOP}};
    audioConfigs_ = {{QStringLiteral("stereo"), StreamingPreferences::AC_STEREO},
                     {QStringLiteral("5.1-surround"), StreamingPreferences::AC_51_SURROUND},
                     {QStringLiteral("7.1-surround"), StreamingPreferences::AC_71_SURROUND}};
    videoCodecs_ = {{QStringLiteral("auto"), StreamingPreferences::VCC_AUTO},
                    {QStringLiteral("H.264"), StreamingPreferences::VCC_FORCE_H264},
                    {QStringLiteral("HEVC"), StreamingPreferences::VCC_FORCE_HEVC},
                    {QStringLiteral("AV1"), StreamingPreferences::VCC_FORCE_AV1}};
    videoDecoders_ = {{QStringLiteral("auto"), StreamingPreferences::VDS_AUTO},
                      {QStringLiteral("software"), StreamingPreferences::VDS_FORCE_SOFTWARE},
                      {QStringLiteral("hardware"), StreamingPreferences::VDS_FORCE_HARDWARE}};
    captureSysKeysModes_ = {{QStringLiteral("never"), StreamingPreferences::CSK_OFF},
                            {QStringLiteral("fullscreen"), StreamingPreferences::CSK_FULLSCREEN},
                            {QStringLiteral("always"), StreamingPreferences::CSK_ALWAYS}};
}

void StreamCommandLineParser::parse(const QStringList& arguments, StreamingPreferences* preferences) {
    ActionOptionParser parser;
    parser.setApplicationDescription(QStringLiteral("\nStarts directly streaming a given app."));
    parser.declareActionAndHost(QStringLiteral("stream"), QStringLiteral("Start stream"));
    parser.addPositionalArgument(QStringLiteral("app"), QStringLiteral("App to stream"),
                                 QStringLiteral("\"<app>\""));

    parser.declareFlag(QStringLiteral("720"), QStringLiteral("1280x720 resolution"));
    parser.declareFlag(QStringLiteral("1080"), QStringLiteral("1920x1080 resolution"));
    parser.declareFlag(QStringLiteral("1440"), QStringLiteral("2560x1440 resolution"));
    parser.declareFlag(QStringLiteral("4K"), QStringLiteral("3840x2160 resolution"));
    parser.declareValue(QStringLiteral("resolution"), QStringLiteral("custom <width>x<height> resolution"));
    parser.declareToggle(QStringLiteral("vsync"), QStringLiteral("V-Sync"));
    parser.declareValue(QStringLiteral("fps"), QStringLiteral("FPS"));
    parser.declareValue(QStringLiteral("bitrate"), QStringLiteral("bitrate in Kbps"));
    parser.declareValue(QStringLiteral("packet-size"), QStringLiteral("video packet size"));
    parser.declareChoice(QStringLiteral("display-mode"), QStringLiteral("display mode"), windowModes_.keys());
    parser.declareChoice(QStringLiteral("audio-config"), QStringLiteral("audio config"),
                         audioConfigs_.keys());
    parser.declareToggle(QStringLiteral("multi-controller"), QStringLiteral("multiple controller support"));
    parser.declareToggle(QStringLiteral("quit-after"), QStringLiteral("quit app after session"));
    parser.declareToggle(QStringLiteral("absolute-mouse"),
                         QStringLiteral("remote desktop optimized mouse control"));
    parser.declareToggle(QStringLiteral("mouse-buttons-swap"),
                         QStringLiteral("left and right mouse buttons swap"));
    parser.declareToggle(QStringLiteral("touchscreen-trackpad"),
                         QStringLiteral("touchscreen in trackpad mode"));
    parser.declareToggle(QStringLiteral("game-optimization"), QStringLiteral("game optimizations"));
    parser.declareToggle(QStringLiteral("audio-on-host"), QStringLiteral("audio on host PC"));
    parser.declareToggle(QStringLiteral("frame-pacing"), QStringLiteral("frame pacing"));
    parser.declareToggle(QStringLiteral("mute-on-focus-loss"),
                         QStringLiteral("mute audio when Tidewatch window loses focus"));
    parser.declareToggle(QStringLiteral("background-gamepad"), QStringLiteral("background gamepad input"));
    parser.declareToggle(QStringLiteral("reverse-scroll-direction"),
                         QStringLiteral("inverted scroll direction"));
    parser.declareToggle(QStringLiteral("swap-gamepad-buttons"),
                         QStringLiteral("swap A/B and X/Y gamepad buttons (Nintendo-style)"));
    parser.declareToggle(QStringLiteral("keep-awake"),
                         QStringLiteral("prevent display sleep while streaming"));
    parser.declareToggle(QStringLiteral("performance-overlay"), QStringLiteral("show performance overlay"));
    parser.declareToggle(QStringLiteral("hdr"), QStringLiteral("HDR streaming"));
    parser.declareToggle(QStringLiteral("yuv444"), QStringLiteral("YUV 4:4:4 sampling, if supported"));
    parser.declareChoice(QStringLiteral("capture-system-keys"), QStringLiteral("capture system key combos"),
                         captureSysKeysModes_.keys());
    parser.declareChoice(QStringLiteral("video-codec"), QStringLiteral("video codec"), videoCodecs_.keys());
    parser.declareChoice(QStringLiteral("video-decoder"), QStringLiteral("video decoder"),
                         videoDecoders_.keys());
    parser.parseOrFail(arguments);

    // 1. The last resolution option decides.
    static const QRegularExpression resolutionOption(QStringLiteral("^(720|1080|1440|4K|resolution)$"));
    const QStringList resolutions = parser.optionNames().filter(resolutionOption);
    if (!resolutions.isEmpty()) {
        const QString last = resolutions.last();
        QSize size;
        if (last == QLatin1String("720")) {
            size = QSize(1280, 720);
        } else if (last == QLatin1String("1080")) {
            size = QSize(1920, 1080);
        } else if (last == QLatin1String("1440")) {
            size = QSize(2560, 1440);
        } else if (last == QLatin1String("4K")) {
            size = QSize(3840, 2160);
        } else {
            size = parser.readResolution(last);
        }
        preferences->width = size.width();
        preferences->height = size.height();
    }

    // 2. and 3. Frame rate and bitrate; values out of the supported range are used with a warning.
    const bool fpsSet = parser.isSet(QStringLiteral("fps"));
    if (fpsSet) {
        preferences->fps = readPositiveInt(parser, QStringLiteral("fps"));
        if (preferences->fps < 10 || preferences->fps > 480) {
            warn("Warning: FPS is out of the supported range (10 - 480 FPS). Performance may suffer!");
        }
    }
    if (parser.isSet(QStringLiteral("bitrate"))) {
        preferences->bitrateKbps = readPositiveInt(parser, QStringLiteral("bitrate"));
        if (preferences->bitrateKbps < 500 || preferences->bitrateKbps > 500000) {
            warn("Warning: Bitrate is out of the supported range (500 - 500000 Kbps). Performance may "
                 "suffer!");
        }
    } else if (!resolutions.isEmpty() || fpsSet) {
        preferences->bitrateKbps = StreamingPreferences::getDefaultBitrate(
            preferences->width, preferences->height, preferences->fps, preferences->enableYUV444);
    }

    // 4. Packet size.
    if (parser.isSet(QStringLiteral("packet-size"))) {
        preferences->packetSize = parser.readInt(QStringLiteral("packet-size"));
        if (preferences->packetSize < 1024) {
            parser.failWithHelp(QStringLiteral("Packet size must be greater than 1024 bytes"));
        }
    }

    // 5. Display mode, V-Sync, audio.
    if (parser.isSet(QStringLiteral("display-mode"))) {
        preferences->windowMode = StreamingPreferences::WindowMode(
            chosenNumber(parser, QStringLiteral("display-mode"), windowModes_));
    }
    preferences->enableVsync = parser.readToggle(QStringLiteral("vsync"), preferences->enableVsync);
    if (parser.isSet(QStringLiteral("audio-config"))) {
        preferences->audioConfig = StreamingPreferences::AudioConfig(
            chosenNumber(parser, QStringLiteral("audio-config"), audioConfigs_));
    }

    // 6. The toggles; the trackpad mode is the inverse of the absolute touch mode.
    const auto toggle = [&parser](const char* name, bool& field) {
        field = parser.readToggle(QString::fromLatin1(name), field);
    };
    toggle("multi-controller", preferences->multiController);
    toggle("quit-after", preferences->quitAppAfter);
    toggle("absolute-mouse", preferences->absoluteMouseMode);
    toggle("mouse-buttons-swap", preferences->swapMouseButtons);
    preferences->absoluteTouchMode =
        !parser.readToggle(QStringLiteral("touchscreen-trackpad"), !preferences->absoluteTouchMode);
    toggle("game-optimization", preferences->gameOptimizations);
    toggle("audio-on-host", preferences->playAudioOnHost);
    toggle("frame-pacing", preferences->framePacing);
    toggle("mute-on-focus-loss", preferences->muteOnFocusLoss);
    toggle("background-gamepad", preferences->backgroundGamepad);
    toggle("reverse-scroll-direction", preferences->reverseScrollDirection);
    toggle("swap-gamepad-buttons", preferences->swapFaceButtons);
    toggle("keep-awake", preferences->keepAwake);
    toggle("performance-overlay", preferences->showPerformanceOverlay);
    toggle("hdr", preferences->enableHdr);
    toggle("yuv444", preferences->enableYUV444);

    // 7. The late choices.
    if (parser.isSet(QStringLiteral("capture-system-keys"))) {
        preferences->captureSysKeysMode = StreamingPreferences::CaptureSysKeysMode(
            chosenNumber(parser, QStringLiteral("capture-system-keys"), captureSysKeysModes_));
    }
    if (parser.isSet(QStringLiteral("video-codec"))) {
        preferences->videoCodecConfig = StreamingPreferences::VideoCodecConfig(
            chosenNumber(parser, QStringLiteral("video-codec"), videoCodecs_));
    }
    if (parser.isSet(QStringLiteral("video-decoder"))) {
        preferences->videoDecoderSelection = StreamingPreferences::VideoDecoderSelection(
            chosenNumber(parser, QStringLiteral("video-decoder"), videoDecoders_));
    }

    // 8. and 9.
    parser.exitOnHelpOrVersion();
    host_ = parser.requirePositional(1, QStringLiteral("Host not provided"));
    appName_ = parser.requirePositional(2, QStringLiteral("App not provided"));
}
