#include "CliStartStream.h"

#include "LauncherEvent.h"

#include <QQmlEngine>
#include <QTimer>

#include <algorithm>

namespace CliStartStream {

class LauncherPrivate {
  public:
    enum State { ST_IDLE, ST_FINDING_HOST, ST_FINDING_APP, ST_SESSION_CREATED, ST_FAILED };

    LauncherPrivate(Launcher* q, QString computerName, QString appName, StreamingPreferences* preferences)
        : q(q), computerName(std::move(computerName)), appName(std::move(appName)), preferences(preferences),
          appSearchTimer(new QTimer(q)) {
        appSearchTimer->setSingleShot(true);
        QObject::connect(appSearchTimer, &QTimer::timeout, q, &Launcher::onTimeout);
    }

    void handleEvent(const LauncherEvent& event) {
        switch (event.kind) {
        case LauncherEvent::EV_EXECUTE:
            if (state == ST_IDLE) {
                state = ST_FINDING_HOST;
                computerManager = event.computerManager;
                computerSeeker = startHostSearch(computerManager, computerName, q, &Launcher::onComputerFound,
                                                 &Launcher::onTimeout, LauncherTimings::streamHostSearchMs);
                QObject::connect(computerManager, &ComputerManager::computerStateChanged, q,
                                 &Launcher::onComputerUpdated);
                QObject::connect(computerManager, &ComputerManager::quitAppCompleted, q,
                                 &Launcher::onQuitAppCompleted);
                emit q->searchingComputer();
            }
            break;
        case LauncherEvent::EV_HOST_FOUND:
            if (state == ST_FINDING_HOST) {
                const FoundHost host(event.computer);
                if (host.paired) {
                    state = ST_FINDING_APP;
                    computer = event.computer;
                    appSearchTimer->start(LauncherTimings::appSearchMs);
                    emit q->searchingApp();
                } else {
                    state = ST_FAILED;
                    emit q->failed(
                        Launcher::tr("Computer %1 has not been paired. Please open Tidewatch to pair "
                                     "before streaming.")
                            .arg(host.name));
                }
            }
            break;
        case LauncherEvent::EV_HOST_UPDATED:
            if (state == ST_FINDING_APP) {
                lookForApp();
            }
            break;
        case LauncherEvent::EV_QUIT_REQUESTED:
            if (state == ST_FINDING_APP) {
                computerManager->quitRunningApp(computer);
            }
            break;
        case LauncherEvent::EV_QUIT_COMPLETED:
            // A quit that worked is seen in the host update that no longer lists the app as running.
            if (state == ST_FINDING_APP && !event.errorMsg.isEmpty()) {
                state = ST_FAILED;
                emit q->failed(Launcher::tr("Quitting app failed, reason: %1").arg(event.errorMsg));
            }
            break;
        case LauncherEvent::EV_TIMEOUT:
            if (state == ST_FINDING_HOST) {
                state = ST_FAILED;
                emit q->failed(Launcher::tr("Failed to connect to %1").arg(computerName));
            } else if (state == ST_FINDING_APP) {
                state = ST_FAILED;
                emit q->failed(Launcher::tr("Failed to find application %1").arg(appName));
            }
            break;
        default:
            break;
        }
    }

    // Looks for the app in the kept host's list; creates the session, or asks for the running app to
    // be quit, once it is there.
    void lookForApp() {
        NvApp app;
        QString runningName;
        bool otherRunning = false;
        {
            QReadLocker locker(&computer->lock);
            const QString wanted = appName.toLower();
            const auto found = std::find_if(computer->appList.cbegin(), computer->appList.cend(),
                                            [&](const NvApp& a) { return a.name.toLower() == wanted; });
            if (found == computer->appList.cend()) {
                return;
            }
            app = *found;
            const int running = computer->currentGameId;
            otherRunning = running != 0 && running != app.id;
            if (otherRunning) {
                const auto runningApp = std::find_if(computer->appList.cbegin(), computer->appList.cend(),
                                                     [&](const NvApp& a) { return a.id == running; });
                runningName =
                    runningApp != computer->appList.cend() ? runningApp->name : QStringLiteral("<UNKNOWN>");
            }
        }
        appSearchTimer->stop();
        if (otherRunning) {
            emit q->appQuitRequired(runningName);
            return;
        }
        state = ST_SESSION_CREATED;
        auto* session = new Session(computer, app, preferences, computerManager);
        // Like a session that an invokable returns: the stream page's engine collects it.
        QQmlEngine::setObjectOwnership(session, QQmlEngine::JavaScriptOwnership);
        emit q->sessionCreated(app.name, session);
    }

    Launcher* q;
    const QString computerName;
    const QString appName;
    StreamingPreferences* const preferences;
    QTimer* const appSearchTimer;
    ComputerManager* computerManager = nullptr;
    ComputerSeeker* computerSeeker = nullptr;
    NvComputer* computer = nullptr;
    State state = ST_IDLE;
};

Launcher::Launcher(QString computer, QString appName, StreamingPreferences* preferences, QObject* parent)
    : QObject(parent),
      m_d(std::make_unique<LauncherPrivate>(this, std::move(computer), std::move(appName), preferences)) {}

Launcher::~Launcher() = default;

void Launcher::onComputerFound(NvComputer* computer) {
    m_d->handleEvent(LauncherEvent::about(LauncherEvent::EV_HOST_FOUND, computer));
}

void Launcher::onComputerUpdated(NvComputer* computer) {
    m_d->handleEvent(LauncherEvent::about(LauncherEvent::EV_HOST_UPDATED, computer));
}

void Launcher::onTimeout() {
    m_d->handleEvent(LauncherEvent(LauncherEvent::EV_TIMEOUT));
}

void Launcher::onQuitAppCompleted(QVariant error) {
    m_d->handleEvent(LauncherEvent::failure(LauncherEvent::EV_QUIT_COMPLETED, error.toString()));
}

void Launcher::execute(ComputerManager* manager) {
    m_d->handleEvent(LauncherEvent::execute(manager));
}

void Launcher::quitRunningApp() {
    m_d->handleEvent(LauncherEvent(LauncherEvent::EV_QUIT_REQUESTED));
}

bool Launcher::isExecuted() const {
    return m_d->state != LauncherPrivate::ST_IDLE;
}

} // namespace CliStartStream
