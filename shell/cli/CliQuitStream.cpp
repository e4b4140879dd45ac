#include "CliQuitStream.h"

#include "LauncherEvent.h"

#include <QCoreApplication>

namespace CliQuitStream {

class LauncherPrivate {
  public:
    enum State { ST_IDLE, ST_FINDING_HOST, ST_QUITTING, ST_FAILED };

    LauncherPrivate(Launcher* q, QString computerName) : q(q), computerName(std::move(computerName)) {}

    void handleEvent(const LauncherEvent& event) {
        switch (event.kind) {
        case LauncherEvent::EV_EXECUTE:
            if (state == ST_IDLE) {
                state = ST_FINDING_HOST;
                computerManager = event.computerManager;
                QObject::connect(computerManager, &ComputerManager::quitAppCompleted, q,
                                 &Launcher::onQuitAppCompleted);
                computerSeeker =
                    startHostSearch(computerManager, computerName, q, &Launcher::onComputerFound,
                                    &Launcher::onComputerSeekTimeout, LauncherTimings::quitHostSearchMs);
                emit q->searchingComputer();
            }
            break;
        case LauncherEvent::EV_TIMEOUT:
            if (state == ST_FINDING_HOST) {
                state = ST_FAILED;
                emit q->failed(Launcher::tr("Failed to connect to %1").arg(computerName));
            }
            break;
        case LauncherEvent::EV_HOST_FOUND:
            if (state == ST_FINDING_HOST) {
                const FoundHost host(event.computer);
                if (host.paired) {
                    state = ST_QUITTING;
                    emit q->quittingApp();
                    computerManager->quitRunningApp(event.computer);
                } else {
                    state = ST_FAILED;
                    emit q->failed(
                        Launcher::tr("Computer %1 has not been paired. Please open Tidewatch to pair "
                                     "before streaming.")
                            .arg(host.name));
                }
            }
            break;
        case LauncherEvent::EV_QUIT_COMPLETED:
            if (state == ST_QUITTING) {
                if (event.errorMsg.isEmpty()) {
                    QCoreApplication::exit(0);
                } else {
                    state = ST_FAILED;
                    emit q->failed(Launcher::tr("Quitting app failed, reason: %1").arg(event.errorMsg));
                }
            }
            break;
        default:
            break;
        }
    }

    Launcher* q;
    const QString computerName;
    ComputerManager* computerManager = nullptr;
    ComputerSeeker* computerSeeker = nullptr;
    State state = ST_IDLE;
};

Launcher::Launcher(QString computer, QObject* parent)
    : QObject(parent), m_d(std::make_unique<LauncherPrivate>(this, std::move(computer))) {}

Launcher::~Launcher() = default;

void Launcher::onComputerFound(NvComputer* computer) {
    m_d->handleEvent(LauncherEvent::about(LauncherEvent::EV_HOST_FOUND, computer));
}

void Launcher::onComputerSeekTimeout() {
    m_d->handleEvent(LauncherEvent(LauncherEvent::EV_TIMEOUT));
}

void Launcher::onQuitAppCompleted(QVariant error) {
    m_d->handleEvent(LauncherEvent::failure(LauncherEvent::EV_QUIT_COMPLETED, error.toString()));
}

void Launcher::execute(ComputerManager* manager) {
    m_d->handleEvent(LauncherEvent::execute(manager));
}

bool Launcher::isExecuted() const {
    return m_d->state != LauncherPrivate::ST_IDLE;
}

} // namespace CliQuitStream
