// Session start: the one-session gate, the input handler, the stream hooks of the video and input
// libraries, and the "Async Conn Start" thread that launches the app on the host and starts the core.
#include "Session.h"

#include "InputSessionHooks.h"
#include "InputTranslator.h"
#include "NvHTTP.h"
#include "SessionHooks.h"

#include <QByteArray>
#include <QReadLocker>
#include <QThread>

namespace {

// Launches the connection off the GUI thread; its finished signal starts the session's loop.
class AsyncConnectionStartThread : public QThread {
  public:
    explicit AsyncConnectionStartThread(Session* session) : session(session) {
        setObjectName(QStringLiteral("Async Conn Start"));
    }

  protected:
    void run() override {
        // Stored before run returns, and so before finished is emitted, which is what lets
        // runEventLoop start with the result already in place.
        session->asyncStartSucceeded = session->startConnectionAsync();
        // SDL keeps per-thread state (its error text) for every thread that calls it, and frees it by
        // itself only for threads it created: this one's goes with it.
        SDL_TLSCleanup();
    }

  private:
    Session* session;
};

// The input handler's view of the session.
class SessionInputHooks : public InputSessionHooks {
  public:
    // Forwards each call to the session through a plain pointer it does not own, so it must not be
    // used after the session is gone.
    explicit SessionInputHooks(Session* session) : session(session) {}
    void setQuitAndExit(bool enabled) override { session->setQuitAndExit(enabled); }
    void toggleFullScreenMode() override { session->toggleFullScreenMode(); }
    void notifyMouseEmulationMode(bool enabled) override { session->notifyMouseEmulationMode(enabled); }
    StatusOverlays* overlays() override { return &session->overlays; }

  private:
    Session* session;
};

// The hooks are plain functions without an object, so the session travels as the context pointer.
// installStreamHooks sets it from a Session*, which makes the cast back valid.
void recordStatsHook(void* context, const QJsonObject& stats) {
    Session::recordVideoStats(static_cast<Session*>(context), stats);
}

void windowFlushHook(void* context) {
    static_cast<Session*>(context)->startWindowEventFlush();
}

void firstFrameHook(void* context) {
    uint64_t none = 0;
    // The exchange succeeds only while the stored time is still 0, so the first frame's time is
    // kept and later frames change nothing, without a lock.
    static_cast<Session*>(context)->firstFrameDrawnUs.compare_exchange_strong(none, ScGetTimeMicros());
}

} // namespace

void Session::installStreamHooks() {
    SessionHooks hooks;
    hooks.overlays = &overlays;
    hooks.recordVideoStats = &recordStatsHook;
    hooks.startWindowEventFlush = &windowFlushHook;
    hooks.firstFrameDrawn = &firstFrameHook;
    hooks.context = this;
    VideoSession::setHooks(&hooks);
    inputHooks = new SessionInputHooks(this);
    InputSession::setActive(inputHooks);
}

// Takes the session out of both libraries again. It must run before the session is destroyed, as
// the hooks hold plain pointers to it.
void Session::clearStreamHooks() {
    VideoSession::setHooks(nullptr);
    InputSession::setActive(nullptr);
}

void Session::start() {
    // The gate comes first: activeSession and the hooks exist once for the whole program, and
    // setting them earlier would overwrite those of a session that still holds the gate.
    activeSessionGate.acquire();
    activeSession.store(this);
    installStreamHooks();

    // Must exist before the thread starts, because startConnectionAsync asks it for the gamepad
    // mask.
    inputHandler = new InputTranslator(preferences, streamSettings.width, streamSettings.height);

    auto* thread = new AsyncConnectionStartThread(this);
    // Both connections are made before start, so a thread that ends quickly cannot be missed. The
    // queued one runs the loop on the session's own thread and not on the ending one; the second
    // lets the thread object delete itself.
    connect(thread, &QThread::finished, this, &Session::runEventLoop, Qt::QueuedConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

bool Session::startConnectionAsync() {
    // The start thread reads the session's own copy of the host record; nothing else writes it.
    bool sops = preferences->gameOptimizations;
    if (computer->isNvidiaServerSoftware) {
        // For this host software the optimisation stays on only if the stream size is exactly one
        // of the host's display modes: 1920x1080 in the list keeps the preference, 2560x1080 not
        // in it turns the setting off. Other hosts get the preference unchanged.
        sops = false;
        for (const NvDisplayMode& mode : computer->displayModes) {
            if (mode.width == streamSettings.width && mode.height == streamSettings.height) {
                SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Found host supported resolution: %dx%d", mode.width,
                            mode.height);
                sops = preferences->gameOptimizations;
                break;
            }
        }
    }

    QString rtspSessionUrl;
    try {
        NvHTTP http(computer);
        // The conditional binds more loosely than the or, so either reason leads to "resume": a
        // quality change, or a game already running on the host.
        const QString verb = qualityOverride.width > 0 || computer->currentGameId != 0 ? QStringLiteral("resume")
                                                                                         : QStringLiteral("launch");
        rtspSessionUrl = http.startApp(verb, computer->isNvidiaServerSoftware, app.id, &streamSettings, sops,
                                       preferences->playAudioOnHost, inputHandler->getAttachedGamepadMask(),
                                       !preferences->multiController);
    } catch (const GfeHttpResponseException& e) {
        emit displayLaunchError(tr("Host returned error: %1").arg(e.toQString()));
        return false;
    } catch (const QtNetworkReplyException& e) {
        emit displayLaunchError(e.toQString());
        return false;
    }

    // These arrays own the bytes that serverInfo points into. They must stay named locals up to
    // the ScStartConnection call; pointers taken from temporaries would dangle.
    const QByteArray hostAddress = computer->activeAddress.address().toUtf8();
    const QByteArray appVersion = computer->appVersion.toUtf8();
    const QByteArray gfeVersion = computer->gfeVersion.toUtf8();
    const QByteArray rtspUrl = rtspSessionUrl.toUtf8();
    SERVER_INFORMATION serverInfo{};
    serverInfo.hostAddress = hostAddress.constData();
    serverInfo.appVersionText = appVersion.constData();
    serverInfo.serverCodecModeSupport = computer->serverCodecModeSupport;
    // An empty text becomes null, so the core can tell a value that was not reported from a real
    // one.
    serverInfo.hostSoftwareVersion = gfeVersion.isEmpty() ? nullptr : gfeVersion.constData();
    serverInfo.rtspUrl = rtspUrl.isEmpty() ? nullptr : rtspUrl.constData();

    // A preference of 0 means automatic. A custom size also skips the path classification and
    // fixes the remote mode at 0.
    if (preferences->packetSize != 0) {
        streamSettings.remoteMode = 0;
        streamSettings.packetSize = preferences->packetSize;
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Using custom packet size: %d bytes", preferences->packetSize);
    } else {
        streamSettings.packetSize = 1392;
        switch (computer->classifyNetworkPath()) {
        case NvComputer::NPC_LAN:
            streamSettings.remoteMode = 0;
            break;
        case NvComputer::NPC_VPN:
            streamSettings.remoteMode = 1;
            // A VPN wraps each packet in headers of its own, so a smaller size leaves room for
            // them on the path.
            streamSettings.packetSize = 1024;
            break;
        default:
            streamSettings.remoteMode = 2;
            break;
        }
    }

    // The bitrate was the 4:4:4 default, but no 4:4:4 format is left to offer, so it drops to the
    // ordinary default for the same size and rate. Any other value counts as the user's choice and
    // is kept.
    if (preferences->enableYUV444 && (streamSettings.videoFormats & VFMT_MASK_444) == 0 &&
        streamSettings.bitrateKbps == StreamingPreferences::getDefaultBitrate(
                                          streamSettings.width, streamSettings.height, streamSettings.fps, true)) {
        streamSettings.bitrateKbps = StreamingPreferences::getDefaultBitrate(
            streamSettings.width, streamSettings.height, streamSettings.fps, false);
    }

    // The core writes its defaults into the table it is given: each start gets its own copy.
    CONNECTION_CALLBACKS callbacks = connectionCallbacks;
    if (ScStartConnection(&serverInfo, &streamSettings, &callbacks, &videoCallbacks, &audioCallbacks, nullptr, 0,
                          nullptr, 0) != 0) {
        // Unlike the HTTP failures above, this path emits no error text here; the caller learns of
        // it only from the false result.
        return false;
    }
    // Emitted on the start thread, so receivers living on the GUI thread get it through their
    // event loop with Qt's automatic connections.
    emit connectionStarted();
    return true;
}
