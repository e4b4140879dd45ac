#include "CliPair.h"

#include "LauncherEvent.h"

namespace CliPair {

class LauncherPrivate {
  public:
    enum State { ST_IDLE, ST_FINDING_HOST, ST_PAIRING, ST_FAILED, ST_SUCCEEDED };

    LauncherPrivate(Launcher* q, QString computerName, QString pin)
        : q(q), computerName(std::move(computerName)), pin(std::move(pin)) {}

    void handleEvent(const LauncherEvent& event) {
        switch (event.kind) {
        case LauncherEvent::EV_EXECUTE:
            if (state == ST_IDLE) {
                state = ST_FINDING_HOST;
                computerManager = event.computerManager;
                QObject::connect(computerManager, &ComputerManager::pairingCompleted, q,
                                 &Launcher::onPairingCompleted);
                if (pin.isEmpty()) {
                    pin = ComputerManager::generatePinString();
                }
                computerSeeker = startHostSearch(computerManager, computerName, q, &Launcher::onComputerFound,
                                                 &Launcher::onTimeout, LauncherTimings::pairHostSearchMs);
                emit q->searchingComputer();
            }
            break;
        case LauncherEvent::EV_HOST_FOUND:
            if (state == ST_FINDING_HOST) {
                const FoundHost host(event.computer);
                if (host.paired) {
                    state = ST_FAILED;
                    emit q->failed(Launcher::tr("%1 is already paired").arg(host.name));
                } else {
                    state = ST_PAIRING;
                    computerManager->pairHost(event.computer, pin);
                    emit q->pairing(host.name, pin);
                }
            }
            break;
        case LauncherEvent::EV_PAIRING_COMPLETED:
            if (state == ST_PAIRING) {
                if (event.errorMsg.isEmpty()) {
                    state = ST_SUCCEEDED;
                    emit q->success();
                } else {
                    state = ST_FAILED;
                    emit q->failed(event.errorMsg);
                }
            }
            break;
        case LauncherEvent::EV_TIMEOUT:
            if (state == ST_FINDING_HOST) {
                state = ST_FAILED;
                emit q->failed(Launcher::tr("Failed to connect to %1").arg(computerName));
            }
            break;
        default:
            break;
        }
    }

    Launcher* q;
    const QString computerName;
    QString pin;
    ComputerManager* computerManager = nullptr;
    ComputerSeeker* computerSeeker = nullptr;
    State state = ST_IDLE;
};

Launcher::Launcher(QString computer, QString pin, QObject* parent)
    : QObject(parent), m_d(std::make_unique<LauncherPrivate>(this, std::move(computer), std::move(pin))) {}

Launcher::~Launcher() = default;

void Launcher::onComputerFound(NvComputer* computer) {
    m_d->handleEvent(LauncherEvent::about(LauncherEvent::EV_HOST_FOUND, computer));
}

void Launcher::onPairingCompleted(NvComputer* computer, QString error) {
    m_d->handleEvent(LauncherEvent::about(LauncherEvent::EV_PAIRING_COMPLETED, computer, error));
}

void Launcher::onTimeout() {
    m_d->handleEvent(LauncherEvent(LauncherEvent::EV_TIMEOUT));
}

void Launcher::execute(ComputerManager* manager) {
    m_d->handleEvent(LauncherEvent::execute(manager));
}

bool Launcher::isExecuted() const {
    return m_d->state != LauncherPrivate::ST_IDLE;
}

} // namespace CliPair
