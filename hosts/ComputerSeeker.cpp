#include "ComputerSeeker.h"

#include <QReadLocker>
#include <QThreadPool>

ComputerSeeker::ComputerSeeker(ComputerManager* manager, QString computerName, QObject* parent)
    : QObject(parent), m_ComputerManager(manager), m_ComputerName(std::move(computerName)),
      m_TimeoutTimer(new QTimer(this)) {
    m_TimeoutTimer->setSingleShot(true);
    if (NvComputer* known = findComputer()) {
        // The packet is sent from a copy: the record may be deleted before the pool gets to it, and
        // sending blocks on name lookups.
        NvComputer copy;
        {
            QReadLocker locker(&known->lock);
            copy = *known;
        }
        QThreadPool::globalInstance()->start([copy] { copy.sendWakePacket(); });
    }
    connect(m_TimeoutTimer, &QTimer::timeout, this, &ComputerSeeker::onTimeout);
    connect(m_ComputerManager, &ComputerManager::computerStateChanged, this,
            &ComputerSeeker::onComputerUpdated);
}

void ComputerSeeker::start(int timeout) {
    m_TimeoutTimer->start(timeout);
    if (findComputer() == nullptr) {
        m_ComputerManager->addNewHostManually(m_ComputerName);
    }
    m_ComputerManager->startPolling();
}

void ComputerSeeker::onComputerUpdated(NvComputer* computer) {
    if (!m_TimeoutTimer->isActive() || !matchComputer(computer)) {
        return;
    }
    {
        QReadLocker locker(&computer->lock);
        if (computer->state != NvComputer::HS_ONLINE) {
            return;
        }
    }
    m_ComputerManager->stopPollingAsync();
    m_TimeoutTimer->stop();
    emit computerFound(computer);
}

void ComputerSeeker::onTimeout() {
    m_TimeoutTimer->stop();
    m_ComputerManager->stopPollingAsync();
    emit errorTimeout();
}

NvComputer* ComputerSeeker::findComputer() const {
    for (NvComputer* computer : m_ComputerManager->getComputers()) {
        if (matchComputer(computer)) {
            return computer;
        }
    }
    return nullptr;
}

bool ComputerSeeker::matchComputer(NvComputer* computer) const {
    const QString sought = m_ComputerName.toLower();
    {
        QReadLocker locker(&computer->lock);
        if (computer->name.toLower() == sought || computer->uuid.toLower() == sought) {
            return true;
        }
    }
    // uniqueAddresses takes the read lock itself.
    for (const NvHostAddress& address : computer->uniqueAddresses()) {
        if (address.address().toLower() == sought || address.toString().toLower() == sought) {
            return true;
        }
    }
    return false;
}
