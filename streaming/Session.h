#pragma once

// One streaming session: one app on one host, from the decision to stream until the clean-up after the
// stream window closes. QML drives it in the order initialize, start, and later the report and quality
// calls. The core's callbacks are static functions that find their session through activeSession.
//
// Files by concern: SessionConfiguration.cpp (construction, stream configuration, format shaping),
// SessionLaunchChecks.cpp, SessionAudio.cpp, SessionVideoCallbacks.cpp, SessionWindow.cpp (the window
// rectangle), SessionStart.cpp (start and the connection), SessionStreamWindow.cpp (the stream window and
// its display mode), SessionEventLoop.cpp, SessionCallbacks.cpp (the core's connection callbacks and the
// statistics hook), SessionEnd.cpp (the ways to end, the tear-down and the clean-up task), SessionMenu.cpp
// (the in-stream menu's side), SessionQuality.cpp (the quality change, the menu snapshot, the diagnostic
// report).
//
// Threads: the GUI thread runs start, the loop and the tear-down; "Async Conn Start" launches the app
// and starts the core; the core's threads run the callbacks; a pool thread runs the clean-up task. The
// callbacks reach the session only inside a CallbackScope, which the clean-up waits out before the
// session may be deleted.
#include "NvApp.h"
#include "NvComputer.h"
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
#include <QVariantMap>

#include <SDL.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ComputerManager;
class IAudioRenderer;
class IVideoDecoder;
class InputSessionHooks;
class InputTranslator;
class QQuickWindow;
struct OpusMSDecoder;

class Session : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList launchWarnings MEMBER launchWarnings NOTIFY launchWarningsChanged)

  public:
    // Null preferences select the process-wide instance. The session copies the host record under its
    // read lock; the clean-up's quit request finds the record again by its uuid in the registry (when
    // one is given; else it uses the copy).
    explicit Session(NvComputer* computer, const NvApp& app, StreamingPreferences* preferences = nullptr,
                     ComputerManager* registry = nullptr);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // One session at a time: start takes the gate's one permit, the clean-up releases it.
    static QSemaphore activeSessionGate;
    // The running session, from start to the end of its clean-up; every core callback reads it inside a
    // CallbackScope.
    static std::atomic<Session*> activeSession;

    // A core callback's hold on the active session: the clean-up clears activeSession and then waits
    // until no scope that may have seen the session is left. session() is null when none is active.
    class CallbackScope {
      public:
        CallbackScope();
        ~CallbackScope();
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;
        Session* session() const { return held; }

      private:
        Session* held;
    };
    // Clears activeSession and waits for the callbacks still inside a CallbackScope.
    static void retireActiveSession();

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

    // GUI thread, after initialize: takes the gate (waiting for a previous session's end), becomes the
    // active session, creates the input handler and launches the connection on "Async Conn Start";
    // the event loop runs on the GUI thread when that thread finishes.
    Q_INVOKABLE void start();
    // The ways to end a stream (GUI thread): each ends the loop with an SDL quit event.
    Q_INVOKABLE void quitStream();
    // Also makes a connection start that still runs give up.
    Q_INVOKABLE void interrupt();
    // Ends for a switch to another device: the host's app keeps running and no quality change waits.
    // Nothing once the stream has ended.
    Q_INVOKABLE void disconnectForSwitch();
    Q_INVOKABLE bool qualityPending() const;
    // Between windowed and full screen; the loop makes a new decoder on the next window event.
    Q_INVOKABLE void toggleFullScreenMode();
    Q_INVOKABLE void minimizeStreamWindow();
    // The quit-and-exit key combination: with true the host's app is quit at the end (in memory only).
    void setQuitAndExit(bool quitHostApp);
    // One gamepad entered (true) or left mouse emulation: the status overlay's mouse-mode text.
    void notifyMouseEmulationMode(bool enabled);

    // The in-stream menu's side of the session (GUI thread). While the menu is open the loop forwards no
    // keyboard or mouse input: opening suppresses the keyboard grab, raises the held keys and releases
    // the capture; closing restores the capture and raises and focuses the stream window. Nothing
    // once the stream has ended.
    Q_INVOKABLE void setMenuOpen(bool open);
    // Writes the preference (not saved) and switches the input handler's mouse mode.
    void setAbsoluteMouseMode(bool absolute);
    // Flips the statistics overlay and writes its preference (not saved).
    void toggleStatsOverlay();

    // The quality change (GUI thread): accepted only while the menu is open over the stream window, no
    // other end or change is under way, the values are within bounds and one of them differs from the
    // running stream. The loop then ends the stream for the replacement.
    bool requestQualityChange(int width, int height, int fps, int kbps);
    // After readyForDeletion: the replacement session at the pending quality (owned by the caller);
    // null when no change waits, the app is to exit or this session is still active.
    Q_INVOKABLE Session* takeQualitySession();
    // The menu's view of the stream: route, settings and fresh statistics; empty unless the menu is open
    // over the stream window.
    QVariantMap streamMenuSnapshot();
    // The diagnostic stream's counters, means and score.
    Q_INVOKABLE QVariantMap diagnosticReport();

    // Start thread: launch or resume, then ScStartConnection. False when either failed.
    bool startConnectionAsync();

    // Chooses and sets the full-screen display mode of the window. The mode search works on lists, so
    // that it can be given any.
    void matchDisplayMode();
    // The best full-screen mode for a stream of streamFps whose video is videoWidth x videoHeight, from
    // the desktop mode and the display's modes; the desktop mode (with a warning) when none fits.
    static SDL_DisplayMode chooseDisplayMode(const SDL_DisplayMode& desktop,
                                             const QList<SDL_DisplayMode>& modes, int videoWidth,
                                             int videoHeight, int streamFps, bool matchToVideo);
    // "MATCH_DISPLAY_MODE_TO_VIDEO" when set, else GL_IS_SLOW or the KMSDRM driver.
    static bool matchDisplayModeToVideo();

    // The decoder factory of the loop: a streaming (or probe-only) FFmpeg decoder; false leaves null.
    static bool createDecoder(StreamingPreferences::VideoDecoderSelection selection,
                              StreamingPreferences::RendererSelection renderer, SDL_Window* window,
                              int videoFormat, int width, int height, int frameRate, bool vsync,
                              bool framePacing, bool probeOnly, IVideoDecoder** decoder);
    // Renderers that change the window themselves: the window events this causes are dropped.
    void startWindowEventFlush();
    // Decoder thread, once a second: the statistics summary.
    static void recordVideoStats(Session* session, const QJsonObject& stats);

    // The core's connection callbacks.
    static void onStageBegin(int stage);
    static void onStageError(int stage, int errorCode);
    static void onTerminated(int errorCode);
    static void onLog(const char* format, ...);
    static void onRumble(uint16_t controller, uint16_t lowFreqMotor, uint16_t highFreqMotor);
    static void onLinkQuality(int status);
    static void onHdrModeChange(bool enabled);
    static void onTriggerRumble(uint16_t controller, uint16_t leftTrigger, uint16_t rightTrigger);
    static void onMotionReportRequest(uint16_t controller, uint8_t motionType, uint16_t reportRateHz);
    static void onControllerLed(uint16_t controller, uint8_t red, uint8_t green, uint8_t blue);
    static void onAdaptiveTriggers(uint16_t controller, uint8_t eventFlags, uint8_t typeLeft,
                                   uint8_t typeRight, const uint8_t* left, const uint8_t* right);
    // The process-wide table of the callbacks above.
    static const CONNECTION_CALLBACKS connectionCallbacks;
    // The message of a termination code; empty for 0.
    static QString terminationMessage(int errorCode, uint32_t portFlags);
    // The SDL quit event that ends the loop, stamped now.
    static void pushQuitEvent();
    // Removes the SDL quit and session user events still queued, freeing their trigger blocks.
    static void discardQueuedSessionEvents();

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
    // When the stream's first frame was drawn (ScGetTimeMicros); 0 before. Decoders made later keep it.
    std::atomic<uint64_t> firstFrameDrawnUs{0};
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
    // The session's own copy of the host record, taken when it was made.
    NvComputer* computer = nullptr;
    QString hostUuid;
    ComputerManager* registry = nullptr;
    NvApp app;
    // The "connectiontestserver" setting (empty: no port test).
    QByteArray connectionTestServer;

    SDL_Window* window = nullptr;
    SDL_Surface* iconSurface = nullptr;
    IVideoDecoder* videoDecoder = nullptr;
    SDL_mutex* decoderLock = nullptr;

    std::atomic<bool> audioMuted{false};
    int fullScreenFlag = 0;
    QQuickWindow* qtWindow = nullptr;
    std::atomic<bool> unexpectedTermination{true};

    InputTranslator* inputHandler = nullptr;
    // The registration through which the input handler reaches this session.
    InputSessionHooks* inputHooks = nullptr;
    std::atomic<int> mouseEmulationRefCount{0};
    std::atomic<int> flushingWindowEvents{0};

    QStringList launchWarnings;

    bool quitAndExit = false;
    // GUI thread: set when the stream loop has ended (or was skipped) and the tear-down began; the
    // window and the input handler are gone, and the menu and switch calls do nothing from then on.
    bool streamOver = false;
    bool captureBeforeMenu = false;
    bool menuOpen = false;
    bool asyncStartSucceeded = false;
    std::atomic<int> portTestResult{0};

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
    // The loop's own state.
    struct LoopState {
        int displayIndex = 0;
        int menuKey = 0;       // the shortcut's Qt key
        int menuModifiers = 0; // its Qt modifiers
        SDL_Scancode menuScancode = SDL_SCANCODE_UNKNOWN;
        bool captureWaitsForEnter = false;
        bool captureAtDecoder = false;
    };

    void runEventLoop();
    // The loop's body; returns when the stream is to end.
    void pumpEventLoop();
    // One turn of the interface's events inside the stream loop, with the thread's OpenGL context
    // handed over between SDL and Qt Quick around it.
    void pumpInterfaceEvents();
    // False: leave the loop.
    bool dispatchEvent(SDL_Event* event);
    void handleUserEvent(const SDL_UserEvent& event);
    // True when the key press was the menu shortcut.
    bool handleMenuShortcut(const SDL_KeyboardEvent& event);
    // False: leave the loop.
    bool handleWindowEvent(const SDL_WindowEvent& event);
    // False: the decoder could not be made again; the loop is to end.
    bool recreateDecoder();
    bool createStreamWindow();
    // The path of a loop that never ran: the input handler, the video subsystem, the clean-up task.
    void cleanupWithoutLoop();
    void tearDownAfterLoop();
    void startCleanupTask();
    void installStreamHooks();
    static void clearStreamHooks();

    std::unique_ptr<NvComputer> hostRecord;
    LoopState loop;

    friend class DeferredSessionCleanupTask;

    // The stream's width, height and frame rate, as the probes use them.
    int probe(SDL_Window* window, int decoderSelection, int videoFormat) const;
};
