#pragma once

// The process-wide persistent user settings of streaming and of the interface, loaded from the default
// settings store when the object is created and written back only by save().
#include <QObject>
#include <QReadWriteLock>
#include <QString>

class QQmlEngine;
class QTranslator;

// Every stored property, in declaration order: MEMBER(type, name, settings key, default when the key is
// absent, change signal) for the readable and writable members, CONSTANT(type, name, value) for the one
// read-only constant. The property list, the members, load() and save() are all made from this table.
// The defaults of windowMode, uiDisplayMode and captureSysKeysMode come from older keys (load() has them
// in scope as `settings`).
#define TW_STREAMING_PREFERENCES(MEMBER, CONSTANT)                                                           \
    MEMBER(int, width, "width", 1920, displayModeChanged)                                                    \
    MEMBER(int, height, "height", 1080, displayModeChanged)                                                  \
    MEMBER(int, fps, "fps", 60, displayModeChanged)                                                          \
    MEMBER(int, bitrateKbps, "bitrate", 25000, bitrateChanged)                                               \
    MEMBER(bool, unlockBitrate, "unlockbitrate", false, unlockBitrateChanged)                                \
    MEMBER(bool, autoAdjustBitrate, "autoadjustbitrate", false, autoAdjustBitrateChanged)                    \
    MEMBER(bool, enableVsync, "vsync", true, enableVsyncChanged)                                             \
    MEMBER(bool, gameOptimizations, "gameopts", true, gameOptimizationsChanged)                              \
    MEMBER(bool, playAudioOnHost, "hostaudio", false, playAudioOnHostChanged)                                \
    MEMBER(bool, multiController, "multicontroller", true, multiControllerChanged)                           \
    MEMBER(bool, enableMdns, "mdns", false, enableMdnsChanged)                                               \
    MEMBER(bool, quitAppAfter, "quitAppAfter", false, quitAppAfterChanged)                                   \
    MEMBER(bool, absoluteMouseMode, "mouseacceleration", true, absoluteMouseModeChanged)                     \
    MEMBER(QString, menuShortcut, "pebblecast/menuShortcut", QStringLiteral("F12"), menuShortcutChanged)     \
    MEMBER(bool, showMenuTab, "pebblecast/showMenuTab", true, showMenuTabChanged)                            \
    MEMBER(bool, streamingMenuEnabled, "streamingmenu", true, streamingMenuEnabledChanged)                   \
    MEMBER(bool, absoluteTouchMode, "abstouchmode", true, absoluteTouchModeChanged)                          \
    MEMBER(bool, framePacing, "framepacing", false, framePacingChanged)                                      \
    MEMBER(bool, connectionWarnings, "connwarnings", true, connectionWarningsChanged)                        \
    MEMBER(bool, configurationWarnings, "confwarnings", true, configurationWarningsChanged)                  \
    MEMBER(bool, richPresence, "richpresence", false, richPresenceChanged)                                   \
    MEMBER(bool, gamepadMouse, "gamepadmouse", true, gamepadMouseChanged)                                    \
    MEMBER(bool, detectNetworkBlocking, "detectnetblocking", false, detectNetworkBlockingChanged)            \
    MEMBER(bool, showPerformanceOverlay, "showperfoverlay", true, showPerformanceOverlayChanged)             \
    MEMBER(AudioConfig, audioConfig, "audiocfg", AC_STEREO, audioConfigChanged)                              \
    MEMBER(VideoCodecConfig, videoCodecConfig, "videocfg", VCC_AUTO, videoCodecConfigChanged)                \
    MEMBER(bool, enableHdr, "hdr", false, enableHdrChanged)                                                  \
    MEMBER(bool, enableYUV444, "yuv444", false, enableYUV444Changed)                                         \
    MEMBER(VideoDecoderSelection, videoDecoderSelection, "videodec", VDS_AUTO, videoDecoderSelectionChanged) \
    MEMBER(RendererSelection, rendererSelection, "renderer", RS_AUTO, rendererSelectionChanged)              \
    MEMBER(WindowMode, windowMode, "windowmode", legacyWindowMode(settings), windowModeChanged)              \
    CONSTANT(WindowMode, recommendedFullScreenMode, WM_FULLSCREEN_DESKTOP)                                   \
    MEMBER(UIDisplayMode, uiDisplayMode, "uidisplaymode", legacyUiDisplayMode(settings),                     \
           uiDisplayModeChanged)                                                                             \
    MEMBER(bool, swapMouseButtons, "swapmousebuttons", false, mouseButtonsChanged)                           \
    MEMBER(bool, muteOnFocusLoss, "muteonfocusloss", false, muteOnFocusLossChanged)                          \
    MEMBER(bool, backgroundGamepad, "backgroundgamepad", false, backgroundGamepadChanged)                    \
    MEMBER(bool, reverseScrollDirection, "reversescroll", false, reverseScrollDirectionChanged)              \
    MEMBER(bool, swapFaceButtons, "swapfacebuttons", false, swapFaceButtonsChanged)                          \
    MEMBER(bool, keepAwake, "keepawake", true, keepAwakeChanged)                                             \
    MEMBER(CaptureSysKeysMode, captureSysKeysMode, "pebblecast/windowsKeyboardRouting",                      \
           legacyCaptureSysKeysMode(settings), captureSysKeysModeChanged)                                    \
    MEMBER(Language, language, "language", LANG_AUTO, languageChanged)

#define TW_PREFERENCE_PROPERTY(type, name, key, fallback, signal)                                            \
    Q_PROPERTY(type name MEMBER name NOTIFY signal)
#define TW_PREFERENCE_CONSTANT_PROPERTY(type, name, value) Q_PROPERTY(type name MEMBER name CONSTANT)
#define TW_PREFERENCE_FIELD(type, name, key, fallback, signal) type name{};
#define TW_PREFERENCE_CONSTANT_FIELD(type, name, value) const type name = value;

class StreamingPreferences : public QObject {
    Q_OBJECT

  public:
    // Stored values are used unchanged, so every enumeration holds any int.
    enum AudioConfig : int { AC_STEREO, AC_51_SURROUND, AC_71_SURROUND };
    Q_ENUM(AudioConfig)

    enum VideoCodecConfig : int {
        VCC_AUTO,
        VCC_FORCE_H264,
        VCC_FORCE_HEVC,
        VCC_FORCE_HEVC_HDR_DEPRECATED, // replaced by VCC_AUTO with enableHdr when loaded
        VCC_FORCE_AV1
    };
    Q_ENUM(VideoCodecConfig)

    enum VideoDecoderSelection : int { VDS_AUTO, VDS_FORCE_HARDWARE, VDS_FORCE_SOFTWARE };
    Q_ENUM(VideoDecoderSelection)

    enum RendererSelection : int { RS_PROBE_ONLY = -1, RS_AUTO, RS_VULKAN, RS_METAL, RS_AVSBDL };
    Q_ENUM(RendererSelection)

    enum WindowMode : int { WM_FULLSCREEN, WM_FULLSCREEN_DESKTOP, WM_WINDOWED };
    Q_ENUM(WindowMode)

    enum UIDisplayMode : int { UI_WINDOWED, UI_MAXIMIZED, UI_FULLSCREEN };
    Q_ENUM(UIDisplayMode)

    enum CaptureSysKeysMode : int { CSK_OFF, CSK_FULLSCREEN, CSK_ALWAYS };
    Q_ENUM(CaptureSysKeysMode)

    enum Language : int {
        LANG_AUTO,
        LANG_EN,
        LANG_FR,
        LANG_ZH_CN,
        LANG_DE,
        LANG_NB_NO,
        LANG_RU,
        LANG_ES,
        LANG_JA,
        LANG_VI,
        LANG_TH,
        LANG_KO,
        LANG_HU,
        LANG_NL,
        LANG_SV,
        LANG_TR,
        LANG_UK,
        LANG_ZH_TW,
        LANG_PT,
        LANG_PT_BR,
        LANG_EL,
        LANG_IT,
        LANG_HI,
        LANG_PL,
        LANG_CS,
        LANG_HE,
        LANG_CKB,
        LANG_LT,
        LANG_ET,
        LANG_BG,
        LANG_EO,
        LANG_TA
    };
    Q_ENUM(Language)

  private:
    TW_STREAMING_PREFERENCES(TW_PREFERENCE_PROPERTY, TW_PREFERENCE_CONSTANT_PROPERTY)

  public:
    // The one instance, created and loaded on the first call; the first non-null engine is kept for
    // retranslation. Safe to call from any thread. After the instance is destroyed (the QML engine owns
    // it once handed out), the next call creates and loads a new one.
    static StreamingPreferences* instance(QQmlEngine* engine = nullptr);

    ~StreamingPreferences() override;

    // The default bitrate in kbps for a stream of width × height at fps frames a second, doubled for
    // 4:4:4 chroma.
    Q_INVOKABLE static int getDefaultBitrate(int width, int height, int fps, bool yuv444);

    // Writes every setting to the default store and flushes it.
    Q_INVOKABLE void save();

    // Installs the translation of `language` in place of the earlier one and makes a known QML engine
    // re-evaluate its texts; a missing translation leaves the source texts. Always returns true.
    Q_INVOKABLE bool retranslate();

    // The translation code of a language ("de", "zh_CN", ...); the system locale's name for LANG_AUTO
    // and for any value outside the enumeration.
    static QString languageCode(Language language);

    // The members are written on the GUI thread; native writes emit no change signal.
    TW_STREAMING_PREFERENCES(TW_PREFERENCE_FIELD, TW_PREFERENCE_CONSTANT_FIELD)

    // Packet size in bytes, 0 for the session's automatic choice; only the settings file sets it.
    int packetSize = 0;

  signals:
    void displayModeChanged();
    void bitrateChanged();
    void unlockBitrateChanged();
    void autoAdjustBitrateChanged();
    void enableVsyncChanged();
    void gameOptimizationsChanged();
    void playAudioOnHostChanged();
    void multiControllerChanged();
    void unsupportedFpsChanged();
    void enableMdnsChanged();
    void quitAppAfterChanged();
    void absoluteMouseModeChanged();
    void menuShortcutChanged();
    void showMenuTabChanged();
    void streamingMenuEnabledChanged();
    void absoluteTouchModeChanged();
    void audioConfigChanged();
    void videoCodecConfigChanged();
    void enableHdrChanged();
    void enableYUV444Changed();
    void videoDecoderSelectionChanged();
    void uiDisplayModeChanged();
    void windowModeChanged();
    void framePacingChanged();
    void connectionWarningsChanged();
    void configurationWarningsChanged();
    void richPresenceChanged();
    void gamepadMouseChanged();
    void detectNetworkBlockingChanged();
    void showPerformanceOverlayChanged();
    void mouseButtonsChanged();
    void muteOnFocusLossChanged();
    void backgroundGamepadChanged();
    void reverseScrollDirectionChanged();
    void swapFaceButtonsChanged();
    void captureSysKeysModeChanged();
    void keepAwakeChanged();
    void languageChanged();
    void rendererSelectionChanged();

  private:
    explicit StreamingPreferences(QQmlEngine* engine);

    void load();

    QQmlEngine* qmlEngine;
    QTranslator* translator = nullptr;

    static QReadWriteLock instanceLock;
    static StreamingPreferences* s_instance;
};
