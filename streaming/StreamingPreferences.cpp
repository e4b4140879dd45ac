#include "StreamingPreferences.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QSettings>
#include <QtDebug>
#include <QTranslator>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

QReadWriteLock StreamingPreferences::instanceLock;
StreamingPreferences* StreamingPreferences::s_instance = nullptr;

namespace {

// Keys of older versions, read to choose a default and never written.
constexpr char LEGACY_FULLSCREEN[] = "fullscreen";
constexpr char LEGACY_START_WINDOWED[] = "startwindowed";
constexpr char LEGACY_CAPTURE_SYS_KEYS[] = "capturesyskeys";

constexpr char PACKET_SIZE_KEY[] = "packetsize";
constexpr char DEFAULT_VERSION_KEY[] = "defaultver";
constexpr int DEFAULT_VERSION = 2;

using Prefs = StreamingPreferences;

Prefs::WindowMode legacyWindowMode(const QSettings& settings) {
    return settings.value(LEGACY_FULLSCREEN, true).toBool() ? Prefs::WM_FULLSCREEN_DESKTOP
                                                            : Prefs::WM_WINDOWED;
}

Prefs::UIDisplayMode legacyUiDisplayMode(const QSettings& settings) {
    return settings.value(LEGACY_START_WINDOWED, true).toBool() ? Prefs::UI_WINDOWED : Prefs::UI_MAXIMIZED;
}

Prefs::CaptureSysKeysMode legacyCaptureSysKeysMode(const QSettings& settings) {
    return settings.value(LEGACY_CAPTURE_SYS_KEYS, 0).toInt() == 1 ? Prefs::CSK_FULLSCREEN
                                                                   : Prefs::CSK_ALWAYS;
}

// A stored value by Qt's variant rules; enumerations are stored as their integers.
template <typename T> T readSetting(const QSettings& settings, const char* key, const T& fallback) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(settings.value(key, static_cast<int>(fallback)).toInt());
    } else {
        return settings.value(key, fallback).template value<T>();
    }
}

template <typename T> QVariant storedValue(const T& value) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<int>(value);
    } else {
        return value;
    }
}

// The settings key of every member, by name, for save()'s own order.
namespace keys {
#define TW_PREFERENCE_KEY(type, name, key, fallback, signal) constexpr char name[] = key;
#define TW_PREFERENCE_NO_KEY(type, name, value)
TW_STREAMING_PREFERENCES(TW_PREFERENCE_KEY, TW_PREFERENCE_NO_KEY)
#undef TW_PREFERENCE_KEY
#undef TW_PREFERENCE_NO_KEY
} // namespace keys

#define TW_PREFERENCE_COUNT(type, name, key, fallback, signal) +1
#define TW_PREFERENCE_NOT_COUNTED(type, name, value)
constexpr int STORED_MEMBER_COUNT =
    0 TW_STREAMING_PREFERENCES(TW_PREFERENCE_COUNT, TW_PREFERENCE_NOT_COUNTED);
#undef TW_PREFERENCE_COUNT
#undef TW_PREFERENCE_NOT_COUNTED

// The members in the order save() writes them; "packetsize" and "defaultver" go between.
#define TW_PREFERENCES_SAVED_BEFORE_PACKET_SIZE(X)                                                           \
    X(width)                                                                                                 \
    X(height) X(fps) X(bitrateKbps) X(unlockBitrate) X(autoAdjustBitrate) X(enableVsync)                     \
        X(gameOptimizations) X(playAudioOnHost) X(multiController) X(enableMdns) X(quitAppAfter)             \
            X(absoluteMouseMode) X(absoluteTouchMode) X(framePacing) X(connectionWarnings)                   \
                X(configurationWarnings) X(richPresence) X(gamepadMouse)
#define TW_PREFERENCES_SAVED_BEFORE_DEFAULT_VERSION(X)                                                       \
    X(detectNetworkBlocking)                                                                                 \
    X(showPerformanceOverlay) X(audioConfig) X(enableHdr) X(enableYUV444) X(videoCodecConfig)                \
        X(videoDecoderSelection) X(rendererSelection) X(windowMode) X(uiDisplayMode) X(language)
#define TW_PREFERENCES_SAVED_LAST(X)                                                                         \
    X(swapMouseButtons)                                                                                      \
    X(muteOnFocusLoss) X(backgroundGamepad) X(reverseScrollDirection) X(swapFaceButtons)                     \
        X(captureSysKeysMode) X(keepAwake) X(menuShortcut) X(showMenuTab) X(streamingMenuEnabled)

#define TW_SAVED_COUNT(name) +1
static_assert(0 TW_PREFERENCES_SAVED_BEFORE_PACKET_SIZE(TW_SAVED_COUNT)
                      TW_PREFERENCES_SAVED_BEFORE_DEFAULT_VERSION(TW_SAVED_COUNT)
                          TW_PREFERENCES_SAVED_LAST(TW_SAVED_COUNT) == STORED_MEMBER_COUNT,
              "save() writes every stored member once");
#undef TW_SAVED_COUNT

struct BitrateRow {
    int pixels;
    int mbps;
};

constexpr std::array<BitrateRow, 6> BITRATE_TABLE = {{
    {230400, 1},   // 640 × 360
    {409920, 2},   // 854 × 480
    {921600, 5},   // 1280 × 720
    {2073600, 10}, // 1920 × 1080
    {3686400, 20}, // 2560 × 1440
    {8294400, 40}, // 3840 × 2160
}};

constexpr std::array<const char*, 32> LANGUAGE_CODES = {
    nullptr, "en", "fr", "zh_CN", "de",  "nb_NO", "ru",    "es", "ja",    "vi", "th",
    "ko",    "hu", "nl", "sv",    "tr",  "uk",    "zh_TW", "pt", "pt_BR", "el", "it",
    "hi",    "pl", "cs", "he",    "ckb", "lt",    "et",    "bg", "eo",    "ta"};

} // namespace

StreamingPreferences::StreamingPreferences(QQmlEngine* engine) : qmlEngine(engine) {}

StreamingPreferences::~StreamingPreferences() {
    delete translator;
    QWriteLocker writeLocker(&instanceLock);
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

StreamingPreferences* StreamingPreferences::instance(QQmlEngine* engine) {
    {
        QReadLocker readLocker(&instanceLock);
        if (s_instance != nullptr && (s_instance->qmlEngine != nullptr || engine == nullptr)) {
            return s_instance;
        }
    }

    QWriteLocker writeLocker(&instanceLock);
    if (s_instance == nullptr) {
        auto* created = new StreamingPreferences(engine);
        created->menuShortcut = QStringLiteral("F12");
        created->showMenuTab = true;
        created->streamingMenuEnabled = true;
        created->load();
        s_instance = created;
    } else if (s_instance->qmlEngine == nullptr) {
        s_instance->qmlEngine = engine;
    }
    return s_instance;
}

void StreamingPreferences::load() {
    QSettings settings;
#define TW_PREFERENCE_LOAD(type, name, key, fallback, signal)                                                \
    name = readSetting<type>(settings, key, fallback);
#define TW_PREFERENCE_NO_LOAD(type, name, value)
    TW_STREAMING_PREFERENCES(TW_PREFERENCE_LOAD, TW_PREFERENCE_NO_LOAD)
#undef TW_PREFERENCE_LOAD
#undef TW_PREFERENCE_NO_LOAD
    packetSize = settings.value(PACKET_SIZE_KEY, 0).toInt();

    if (captureSysKeysMode < CSK_OFF || captureSysKeysMode > CSK_ALWAYS) {
        captureSysKeysMode = legacyCaptureSysKeysMode(settings);
    }
    // A hand-edited store can hold a rate the command line refuses; the display-mode match divides by it.
    if (fps < 1) {
        qWarning() << "Stored frame rate" << fps << "is below 1; using 60";
        fps = 60;
    }
    if (videoCodecConfig == VCC_FORCE_HEVC_HDR_DEPRECATED) {
        videoCodecConfig = VCC_AUTO;
        enableHdr = true;
    }
}

void StreamingPreferences::save() {
    QSettings settings;
#define TW_PREFERENCE_SAVE(name) settings.setValue(keys::name, storedValue(name));
    TW_PREFERENCES_SAVED_BEFORE_PACKET_SIZE(TW_PREFERENCE_SAVE)
    settings.setValue(PACKET_SIZE_KEY, packetSize);
    TW_PREFERENCES_SAVED_BEFORE_DEFAULT_VERSION(TW_PREFERENCE_SAVE)
    settings.setValue(DEFAULT_VERSION_KEY, DEFAULT_VERSION);
    TW_PREFERENCES_SAVED_LAST(TW_PREFERENCE_SAVE)
#undef TW_PREFERENCE_SAVE
    settings.sync();
}

int StreamingPreferences::getDefaultBitrate(int width, int height, int fps, bool yuv444) {
    const float frameRate = fps <= 60 ? float(fps) : 60.0f * std::sqrt(float(fps) / 60.0f);
    const float frameRateFactor = frameRate / 30.0f;

    // Sides can come from the command line, so their product is taken wide enough for any two ints.
    const qint64 pixels = qint64(width) * qint64(height);
    float megabits;
    if (pixels <= BITRATE_TABLE.front().pixels) {
        megabits = float(BITRATE_TABLE.front().mbps);
    } else if (pixels >= BITRATE_TABLE.back().pixels) {
        megabits = float(BITRATE_TABLE.back().mbps);
    } else {
        size_t hi = 1;
        while (BITRATE_TABLE[hi].pixels < pixels) {
            ++hi;
        }
        const BitrateRow& low = BITRATE_TABLE[hi - 1];
        const BitrateRow& high = BITRATE_TABLE[hi];
        megabits = float(low.mbps) +
                   float(pixels - low.pixels) / float(high.pixels - low.pixels) * float(high.mbps - low.mbps);
    }

    if (yuv444) {
        megabits *= 2.0f;
    }
    megabits *= frameRateFactor;
    // The most an int of kilobits can hold, so that no frame rate overflows the result.
    constexpr float MAX_MEGABITS = float(std::numeric_limits<int>::max() / 1000);
    megabits = std::clamp(megabits, -MAX_MEGABITS, MAX_MEGABITS);
    const int rounded = megabits >= 0.0f ? int(megabits + 0.5f) : int(megabits - 0.5f);
    return rounded * 1000;
}

QString StreamingPreferences::languageCode(Language language) {
    const int index = static_cast<int>(language);
    if (index >= LANG_EN && index <= LANG_TA) {
        return QString::fromLatin1(LANGUAGE_CODES[size_t(index)]);
    }
    return QLocale::system().name();
}

bool StreamingPreferences::retranslate() {
    auto* candidate = new QTranslator();
    const QString code = languageCode(language);

    if (translator != nullptr) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }

    if (candidate->load(QStringLiteral(":/languages/qml_") + code)) {
        qInfo() << "Successfully loaded translation for" << code;
        QCoreApplication::installTranslator(candidate);
        translator = candidate;
    } else {
        qInfo() << "No translation available for" << code;
        delete candidate;
    }

    if (qmlEngine != nullptr) {
        qmlEngine->retranslate();
    }
    return true;
}
