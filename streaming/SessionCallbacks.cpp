// The core's connection callbacks, on the core's threads: signals for the stream page, the session's
// own fields, SDL user events for the loop, and the overlay texts of the link and the gamepad mouse
// mode. Each reaches the session inside a CallbackScope and does nothing when none is active.
#include "Session.h"

#include "IVideoDecoder.h"
#include "SessionUserEvent.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdarg>
#include <cstring>

namespace {

// Callbacks between reading activeSession and being done with what they read.
std::atomic<int> g_callbacksInFlight{0};

constexpr int kAdaptiveTriggerBlockSize = 47;
constexpr const char* kMouseModeText = "Gamepad mouse mode active\nLong press Start to deactivate";

// The port test of a failed stage or termination: 0 (nothing found blocked) also when it cannot run.
int testPorts(const QByteArray& server, uint32_t flags) {
    if (server.isEmpty()) {
        return 0;
    }
    const int result = ScTestPortReachability(server.constData(), SC_CONNECTION_TEST_LOOKUP_PORT, flags);
    return result < 0 ? 0 : result;
}

// False when the event could not be queued.
bool pushUserEvent(int code, uint16_t controller, void* data2) {
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    event.user.code = code;
    event.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(controller));
    event.user.data2 = data2;
    return SDL_PushEvent(&event) == 1;
}

void* packed(uint32_t value) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

} // namespace

Session::CallbackScope::CallbackScope() {
    g_callbacksInFlight.fetch_add(1);
    held = activeSession.load();
}

Session::CallbackScope::~CallbackScope() {
    g_callbacksInFlight.fetch_sub(1);
}

void Session::retireActiveSession() {
    activeSession.store(nullptr);
    // A scope that began after the store sees null; those that began before are waited out.
    while (g_callbacksInFlight.load() != 0) {
        QThread::msleep(1);
    }
}

void Session::discardQueuedSessionEvents() {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
        return;
    }
    SDL_FlushEvent(SDL_QUIT);
    SDL_Event events[16];
    int taken;
    while ((taken = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_USEREVENT, SDL_USEREVENT)) > 0) {
        for (int i = 0; i < taken; ++i) {
            if (events[i].user.code == SUE_ADAPTIVE_TRIGGERS) {
                SDL_free(events[i].user.data2);
            }
        }
    }
}

const CONNECTION_CALLBACKS Session::connectionCallbacks = {
    &Session::onStageBegin,
    nullptr,
    &Session::onStageError,
    nullptr,
    &Session::onTerminated,
    &Session::onLog,
    &Session::onRumble,
    &Session::onLinkQuality,
    &Session::onHdrModeChange,
    &Session::onTriggerRumble,
    &Session::onMotionReportRequest,
    &Session::onControllerLed,
    &Session::onAdaptiveTriggers,
};

void Session::onStageBegin(int stage) {
    CallbackScope scope;
    if (scope.session() != nullptr) {
        emit scope.session()->stageStarting(QString::fromLocal8Bit(ScGetStageName(stage)));
    }
}

void Session::onStageError(int stage, int errorCode) {
    CallbackScope scope;
    Session* session = scope.session();
    if (session == nullptr) {
        return;
    }
    const uint32_t flags = ScPortFlagsForStage(stage);
    session->portTestResult = testPorts(session->connectionTestServer, flags);
    char ports[128];
    ScFormatPortFlags(flags, ", ", ports, sizeof(ports));
    emit session->stageFailed(QString::fromLocal8Bit(ScGetStageName(stage)), errorCode, QString::fromUtf8(ports));
}

QString Session::terminationMessage(int errorCode, uint32_t portFlags) {
    const auto tr = [](const char* text) { return QCoreApplication::translate("Session", text); };
    switch (errorCode) {
    case 0:
        return QString();
    case SC_ERR_NO_VIDEO_TRAFFIC: {
        char ports[128];
        ScFormatPortFlags(portFlags, ", ", ports, sizeof(ports));
        return tr("No video received from host.") + QStringLiteral("\n\n") +
               tr("Check your firewall and port forwarding rules for port(s): %1").arg(QString::fromUtf8(ports));
    }
    case SC_ERR_NO_VIDEO_FRAME:
        return tr("Your network connection isn't performing well. Reduce your video bitrate setting or try a "
                  "faster connection.");
    case SC_ERR_TERMINATED_BEFORE_VIDEO:
    case SC_ERR_HOST_START_FAILURE:
        return tr("Something went wrong on your host PC when starting the stream.") + QStringLiteral("\n\n") +
               tr("Make sure you don't have any DRM-protected content open on your host PC. You can also try "
                  "restarting your host PC.");
    case SC_ERR_HOST_ENCODER_FAILURE:
        return tr("The host PC reported a fatal video encoding error.") + QStringLiteral("\n\n") +
               tr("Try disabling HDR mode, changing the streaming resolution, or changing your host PC's display "
                  "resolution.");
    default: {
        const QString code = std::abs(static_cast<long long>(errorCode)) <= 1000
                                 ? QString::number(errorCode)
                                 : QStringLiteral("%1").arg(errorCode, 8, 16, QLatin1Char('0'));
        return tr("Connection terminated") + QStringLiteral("\n\n") + tr("Error code: %1").arg(code);
    }
    }
}

void Session::onTerminated(int errorCode) {
    CallbackScope scope;
    Session* session = scope.session();
    if (session == nullptr) {
        return;
    }
    const uint32_t flags = ScPortFlagsForTermination(errorCode);
    session->portTestResult = testPorts(session->connectionTestServer, flags);
    if (errorCode != 0) {
        session->unexpectedTermination = true;
        emit session->displayLaunchError(terminationMessage(errorCode, flags));
    }
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Connection terminated: %d", errorCode);
    pushQuitEvent();
}

void Session::onLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    SDL_LogMessageV(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_INFO, format, arguments);
    va_end(arguments);
}

void Session::onRumble(uint16_t controller, uint16_t lowFreqMotor, uint16_t highFreqMotor) {
    CallbackScope scope;
    if (scope.session() != nullptr) {
        pushUserEvent(SUE_RUMBLE, controller, packed((uint32_t(lowFreqMotor) << 16) | highFreqMotor));
    }
}

void Session::onTriggerRumble(uint16_t controller, uint16_t leftTrigger, uint16_t rightTrigger) {
    CallbackScope scope;
    if (scope.session() != nullptr) {
        pushUserEvent(SUE_TRIGGER_RUMBLE, controller, packed((uint32_t(leftTrigger) << 16) | rightTrigger));
    }
}

void Session::onMotionReportRequest(uint16_t controller, uint8_t motionType, uint16_t reportRateHz) {
    CallbackScope scope;
    if (scope.session() != nullptr) {
        pushUserEvent(SUE_MOTION_REPORT_REQUEST, controller, packed((uint32_t(motionType) << 16) | reportRateHz));
    }
}

void Session::onControllerLed(uint16_t controller, uint8_t red, uint8_t green, uint8_t blue) {
    CallbackScope scope;
    if (scope.session() != nullptr) {
        pushUserEvent(SUE_CONTROLLER_LED, controller,
                      packed((uint32_t(red) << 16) | (uint32_t(green) << 8) | blue));
    }
}

void Session::onAdaptiveTriggers(uint16_t controller, uint8_t eventFlags, uint8_t typeLeft, uint8_t typeRight,
                                 const uint8_t* left, const uint8_t* right) {
    CallbackScope scope;
    if (scope.session() == nullptr) {
        return;
    }
    auto* block = static_cast<uint8_t*>(SDL_calloc(1, kAdaptiveTriggerBlockSize));
    if (block == nullptr) {
        return;
    }
    block[0] = eventFlags & 0x0C;
    block[10] = typeRight;
    memcpy(block + 11, right, 10);
    block[21] = typeLeft;
    memcpy(block + 22, left, 10);
    // The loop's input handler frees the block; one that never reaches the queue is freed here.
    if (!pushUserEvent(SUE_ADAPTIVE_TRIGGERS, controller, block)) {
        SDL_free(block);
    }
}

void Session::onLinkQuality(int status) {
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Connection status update: %d", status);
    CallbackScope scope;
    Session* session = scope.session();
    if (session == nullptr || !session->preferences->connectionWarnings || session->mouseEmulationRefCount > 0) {
        return;
    }
    if (status == 0) {
        session->overlays.setEnabled(Overlay::OVERLAY_STATUS, false);
    } else if (status == 1) {
        session->overlays.setText(Overlay::OVERLAY_STATUS, session->streamSettings.bitrateKbps > 5000
                                                               ? "Slow connection to PC\nReduce your bitrate"
                                                               : "Poor connection to PC");
        session->overlays.setEnabled(Overlay::OVERLAY_STATUS, true);
    }
}

void Session::onHdrModeChange(bool enabled) {
    CallbackScope scope;
    Session* session = scope.session();
    if (session == nullptr || SDL_TryLockMutex(session->decoderLock) != 0) {
        return;
    }
    if (session->videoDecoder != nullptr) {
        session->videoDecoder->applyHdrMode(enabled);
    }
    SDL_UnlockMutex(session->decoderLock);
}

void Session::notifyMouseEmulationMode(bool enabled) {
    mouseEmulationRefCount += enabled ? 1 : -1;
    if (mouseEmulationRefCount <= 0) {
        overlays.setEnabled(Overlay::OVERLAY_STATUS, false);
    } else {
        overlays.setText(Overlay::OVERLAY_STATUS, kMouseModeText);
        overlays.setEnabled(Overlay::OVERLAY_STATUS, true);
    }
}

void Session::recordVideoStats(Session* session, const QJsonObject& stats) {
    if (session == nullptr) {
        return;
    }
    if (stats.value(QStringLiteral("fps")).toDouble() > 0) {
        session->videoFlowing.store(true);
    }
    std::lock_guard<std::mutex> guard(session->statsMutex);
    session->lastVideoStats = stats;
    session->lastVideoStatsTick = SDL_GetTicks();
    if (session->samplingActive.load() && session->videoSamples.size() < 16) {
        session->videoSamples.append(stats);
    }
}
