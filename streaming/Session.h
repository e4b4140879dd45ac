#pragma once

// One streaming session: one app on one host, from the decision to stream until the clean-up after the
// stream window closes. QML drives it in the order initialize, start, and later the report and quality
// calls. The core's callbacks are static functions that find their session through activeSession.
//
// Files by concern: SessionConfiguration.cpp (construction, stream configuration, format shaping),
// SessionLaunchChecks.cpp, SessionAudio.cpp, SessionVideoCallbacks.cpp, SessionWindow.cpp.
#include "NvApp.h"
#include "StatusOverlays.h"
#include "StreamCore.h"
#include "StreamingPreferences.h"
#include "SupportedVideoFormatList.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSemaphore>
#include <QSize>
#include <QStringList>

#include <SDL.h>

#include <atomic>
#include <functional>
#include <mutex>

class IAudioRenderer;
class IVideoDecoder;
class InputTranslator;
class NvComputer;
class QQuickWindow;
struct OpusMSDecoder;

class Session : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList launchWarnings MEMBER launchWarnings NOTIFY launchWarningsChanged)

  public:
    // Null preferences select the process-wide instance.
    explicit Session(NvComputer* computer, const NvApp& app, StreamingPreferences* preferences = nullptr);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // One session at a time: start takes the gate's one permit, the clean-up releases it.
    static QSemaphore activeSessionGate;
    // The running session, from start to the end of its clean-up; every core callback reads it.
    static std::atomic<Session*> activeSession;

    // What the probes of initialize and validateLaunch ask of the machine. The product uses the real
    // answers; tests may script them.
    struct Probes {
        // As testDecoder: 0 no decoder, 1 software only, 2 hardware.
        std::function<int(SDL_Window* window, int decoderSelection, int videoFormat, int width, int height,
                          int fps)>
            testDecoder;
        std::function<bool()> hasAesNi;
        std::function<int()> cpuCount;
    };
    // Installs probes (copied); null restores the real ones. Not while a session initialises.
    static void setProbes(const Probes* probes);
    static const Probes& probes();

    // GUI thread, before start: the stream configuration, the format offer, the launch checks and the final
    // decoder check. False: the stream cannot start; the reason was emitted with displayLaunchError or
    // logged.
    Q_INVOKABLE bool initialize(QQuickWindow* qtWindow);

    // Probes one decoder for the format as a probe-only decoder: 0 none, 1 software only, 2 hardware.
    static int testDecoder(SDL_Window* window, StreamingPreferences::VideoDecoderSelection selection,
                           int videoFormat, int width, int height, int fps);

    // Steps of initialize, in its order; each works on this session's members.
    // The resolution, frame rate, bitrate, encryption, key and audio of streamSettings, and the video and
    // audio callback tables. False when no session key could be made (logged).
    bool configureStreamSettings();
    // Builds supportedVideoFormats and shapes it by the codec preference with probes on the window.
    void shapeVideoFormats(SDL_Window* probeWindow);
    // The SDL full-screen flag used when going full screen.
    void chooseFullScreenFlag();

    // The final decoder check: the decoder's capabilities, colour space and range (or their overrides)
    // and whether its renderer needs full screen. False when no decoder takes the preferred format.
    bool chooseDecoder(SDL_Window* probeWindow);
    // What the system properties show: a hardware decoder, HDR and the largest size, from probes at
    // 1920 x 1080 x 60 on the window. Touches no session.
    static void probeDecoderCapabilities(SDL_Window* window, bool* hasHardwareAcceleration,
                                         bool* rendererAlwaysFullScreen, bool* supportsHdr,
                                         QSize* maximumResolution);

    // The launch checks: narrows supportedVideoFormats, collects launch warnings, and refuses (false, after
    // displayLaunchError) what cannot work.
    bool validateLaunch(SDL_Window* probeWindow);
    // Keeps the translated warning while the preferences' configurationWarnings is on.
    void addLaunchWarning(const QString& text);

    // The stream window's rectangle on the display of the Qt window's screen (or of the window).
    void windowRectForDisplay(int* x, int* y, int* width, int* height);

    // Video callbacks of the core.
    static int videoSetup(int videoFormat, int width, int height, int fps, void* context, int flags);
    static int videoSubmitDecodeUnit(VIDEO_DECODE_UNIT* decodeUnit);

    // Audio callbacks of the core, on its audio thread.
    static int audioSetup(int audioConfiguration, const OPUS_STREAM_LAYOUT* layout, void* context, int flags);
    static void audioSubmitPacket(const char* data, int length);
    static void audioCleanup();
    static int audioCapabilities(int audioConfiguration);

    // The renderer chosen by "TW_AUDIO" (unset or "sdl": SDL), prepared for the layout; null when the name
    // is unknown or the output cannot play the layout.
    static IAudioRenderer* createAudioRenderer(const OPUS_STREAM_LAYOUT* layout);
    // Renderer and Opus decoder for receivedAudioLayout; false leaves neither.
    bool createAudioDecoder();
    // Whether an output opens for the configuration's channel count.
    static bool testAudio(int audioConfiguration);

  signals:
    void stageStarting(QString stage);
    void stageFailed(QString stage, int errorCode, QString failingPorts);
    void connectionStarted();
    void displayLaunchError(QString text);
    void quitStarting();
    void sessionFinished(int portTestResult);
    void readyForDeletion();
    void launchWarningsChanged();
    void menuRequested();

  public:
    // Diagnostic mode.
    bool diagnosticMode = false;
    bool diagnosticCompleted = false;

    // Quality change.
    struct Quality {
        int width = 0;
        int height = 0;
        int fps = 0;
        int kbps = 0;
    };
    bool switching = false;
    Quality pendingQuality;
    Quality qualityOverride; // width > 0: replaces the preferences' values
    std::atomic<bool> videoFlowing{false};
    bool overrideSaved = false;

    // Statistics; statsMutex guards lastVideoStats, lastVideoStatsTick and videoSamples.
    QJsonObject lastVideoStats;
    Uint32 lastVideoStatsTick = 0;
    std::atomic<bool> samplingActive{false};
    std::atomic<Uint32> audioPackets{0};
    std::atomic<Uint32> audioConcealed{0};
    std::atomic<Uint32> audioSubmitted{0};
    std::mutex statsMutex;
    QList<QJsonObject> videoSamples;

    StreamingPreferences* preferences = nullptr;
    bool isFullScreen = false;
    SupportedVideoFormatList supportedVideoFormats;
    STREAM_SETTINGS streamSettings{};
    VIDEO_DECODER_CALLBACKS videoCallbacks{};
    AUDIO_OUTPUT_CALLBACKS audioCallbacks{};
    NvComputer* computer = nullptr;
    NvApp app;

    SDL_Window* window = nullptr;
    IVideoDecoder* videoDecoder = nullptr;
    SDL_mutex* decoderLock = nullptr;

    std::atomic<bool> audioMuted{false};
    int fullScreenFlag = 0;
    QQuickWindow* qtWindow = nullptr;
    bool unexpectedTermination = true;

    InputTranslator* inputHandler = nullptr;
    int mouseEmulationRefCount = 0;
    int flushingWindowEvents = 0;

    QStringList launchWarnings;

    bool quitAndExit = false;
    bool captureBeforeMenu = false;
    bool menuOpen = false;
    bool asyncStartSucceeded = false;
    int portTestResult = 0;

    // The stream as negotiated.
    int activeVideoFormat = 0;
    int activeVideoWidth = 0;
    int activeVideoHeight = 0;
    int activeVideoFrameRate = 0;

    // Audio.
    OpusMSDecoder* opusDecoder = nullptr;
    IAudioRenderer* audioRenderer = nullptr;
    OPUS_STREAM_LAYOUT activeAudioLayout{};
    OPUS_STREAM_LAYOUT receivedAudioLayout{};
    int audioSampleCount = 0;
    Uint32 dropAudioEndTime = 0;

    StatusOverlays overlays;

  private:
    // The stream's width, height and frame rate, as the probes use them.
    int probe(SDL_Window* window, int decoderSelection, int videoFormat) const;
};
