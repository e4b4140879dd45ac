// The ends of a stream: the calls that end it, the tear-down on the GUI thread after the loop, and the
// clean-up task on the global thread pool that stops the core, quits the host's app when asked, emits
// the end signals and frees the one-session gate.
#include "Session.h"

#include "ComputerManager.h"
#include "IVideoDecoder.h"
#include "InputSessionHooks.h"
#include "InputTranslator.h"
#include "LogWriter.h"
#include "NvHTTP.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQuickWindow>
#include <QRunnable>
#include <QThreadPool>

#include <memory>

// Runs once per session on the global pool, after the loop's tear-down (or in its place).
class DeferredSessionCleanupTask : public QRunnable {
  public:
    explicit DeferredSessionCleanupTask(Session* session) : session(session) {}

    // Last use of the session: from readyForDeletion on its owner may delete it.
    ~DeferredSessionCleanupTask() override {
        // A termination already on its way may still be running; it is waited out, and what it queued
        // for this session's loop is taken back so that it cannot end the next stream.
        Session::retireActiveSession();
        Session::discardQueuedSessionEvents();
        Session::clearStreamHooks();
        delete session->inputHooks;
        session->inputHooks = nullptr;
        Session::activeSessionGate.release();
        emit session->readyForDeletion();
    }

    void run() override {
        const bool quitHostApp =
            !session->switching && (session->qualityOverride.width <= 0 || session->videoFlowing.load()) &&
            ((session->diagnosticMode && session->asyncStartSucceeded) ||
             (!session->unexpectedTermination.load() && session->preferences->quitAppAfter));
        if (quitHostApp) {
            if (!session->diagnosticMode) {
                emit session->quitStarting();
            }
        } else {
            emit session->sessionFinished(session->portTestResult.load());
        }

        ScStopConnection();

        if (quitHostApp) {
            quitApp();
            emit session->sessionFinished(session->portTestResult.load());
        }

        if (session->quitAndExit) {
            // Queued to the application object, so that quit runs on its own thread.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }

  private:
    void quitApp() {
        QNetworkAccessManager networkManager;
        std::unique_ptr<NvHTTP> http;
        if (session->registry != nullptr) {
            // The registry's record, found again: the host may have been deleted during the stream.
            session->registry->withKnownHost(session->hostUuid, [&](NvComputer* host) {
                http = std::make_unique<NvHTTP>(host, &networkManager);
            });
            if (http == nullptr) {
                SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Host %s is gone; not quitting its app",
                            qPrintable(session->hostUuid));
                return;
            }
        } else {
            http = std::make_unique<NvHTTP>(session->computer, &networkManager);
        }
        try {
            http->quitApp();
        } catch (const GfeHttpResponseException&) {
        } catch (const QtNetworkReplyException&) {
        }
    }

    Session* session;
};

void Session::pushQuitEvent() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    event.quit.timestamp = SDL_GetTicks();
    SDL_PushEvent(&event);
}

void Session::quitStream() {
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Quit requested by stream menu");
    pushQuitEvent();
}

void Session::interrupt() {
    ScInterruptConnection();
    pushQuitEvent();
}

void Session::disconnectForSwitch() {
    // After the loop a quit event would stay queued and end the next session's stream at once.
    if (streamOver) {
        return;
    }
    pendingQuality = Quality{};
    switching = true;
    ScInterruptConnection();
    pushQuitEvent();
}

bool Session::qualityPending() const {
    return pendingQuality.width > 0 && !quitAndExit;
}

void Session::setQuitAndExit(bool quitHostApp) {
    if (quitHostApp) {
        preferences->quitAppAfter = true;
    }
    quitAndExit = true;
}

void Session::startCleanupTask() {
    QThreadPool::globalInstance()->start(new DeferredSessionCleanupTask(this), 0);
}

void Session::cleanupWithoutLoop() {
    streamOver = true;
    delete inputHandler;
    inputHandler = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    startCleanupTask();
}

void Session::tearDownAfterLoop() {
    streamOver = true;
    samplingActive = false;
    leaveAsyncLogging();

    inputHandler->setKeyboardGrabSuppressed(true);
    inputHandler->setCaptureActive(false);

    SDL_EnableScreenSaver();
    SDL_SetHint("SDL_TIMER_RESOLUTION", "0");
    if (QGuiApplication::platformName() == QLatin1String("eglfs")) {
        QGuiApplication::restoreOverrideCursor();
    }

    inputHandler->raiseAllKeys();
    delete inputHandler;
    inputHandler = nullptr;
    menuOpen = false;
    // Controller feedback still queued would never reach a handler; its trigger blocks are freed here.
    discardQueuedSessionEvents();

    SDL_LockMutex(decoderLock);
    delete videoDecoder;
    videoDecoder = nullptr;
    SDL_UnlockMutex(decoderLock);

    if (!isFullScreen && qtWindow != nullptr && window != nullptr) {
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) {
            qtWindow->setWindowStates(qtWindow->windowStates() | Qt::WindowMinimized);
        } else if (qtWindow->windowStates() & Qt::WindowMinimized) {
            qtWindow->setWindowStates(qtWindow->windowStates() & ~Qt::WindowMinimized);
        }
    }

    SDL_DestroyWindow(window);
    window = nullptr;
    if (iconSurface != nullptr) {
        SDL_FreeSurface(iconSurface);
        iconSurface = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    startCleanupTask();
}
