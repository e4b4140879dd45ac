#include "PendingPairingTask.h"

#include "ComputerManager.h"
#include "NvComputer.h"
#include "PairingClient.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <memory>
#include <stdexcept>

namespace {

constexpr auto PIN_DEVICE_NAME = "roth";
constexpr auto PAIRING_FAILED_ERROR = "配对未完成。请确认被控端空闲，然后重试。";

} // namespace

PendingPairingTask::PendingPairingTask(ComputerManager* manager, NvComputer* host, const QString& pin)
    : m_ComputerManager(manager), m_Pin(pin) {
    {
        QReadLocker locker(&host->lock);
        m_Uuid = host->uuid;
    }
    connect(this, &PendingPairingTask::pairingCompleted, manager, &ComputerManager::pairingCompleted);
}

void PendingPairingTask::finish(const QString& error) {
    NvComputer* computer = nullptr;
    m_ComputerManager->withKnownHost(m_Uuid, [&](NvComputer* host) { computer = host; });
    emit pairingCompleted(computer, error);
}

void PendingPairingTask::run() {
    std::unique_ptr<PairingClient> client;
    QString appVersion;
    try {
        m_ComputerManager->withKnownHost(m_Uuid, [&](NvComputer* host) {
            client = std::make_unique<PairingClient>(host);
            QReadLocker locker(&host->lock);
            appVersion = host->appVersion;
        });
    } catch (const std::runtime_error& e) {
        finish(QString::fromUtf8(e.what()));
        return;
    }
    if (!client) {
        finish(QString::fromUtf8(PAIRING_FAILED_ERROR));
        return;
    }

    QSslCertificate serverCert;
    PairingResult result = PairingResult::Failed;
    try {
        result = client->pair(appVersion, m_Pin, serverCert, QString::fromLatin1(PIN_DEVICE_NAME));
    } catch (const GfeHttpResponseException& e) {
        finish(e.toQString());
        return;
    } catch (const QtNetworkReplyException& e) {
        finish(e.toQString());
        return;
    }
    if (result != PairingResult::Paired) {
        finish(QString::fromUtf8(PAIRING_FAILED_ERROR));
        return;
    }

    NvComputer* paired = nullptr;
    m_ComputerManager->withKnownHost(m_Uuid, [&](NvComputer* host) {
        QWriteLocker locker(&host->lock);
        host->serverCert = serverCert;
        host->pairState = NvComputer::PS_PAIRED;
        paired = host;
    });
    if (paired == nullptr) {
        // Paired at the host, but the record is gone: nothing here holds the certificate.
        finish(QString::fromUtf8(PAIRING_FAILED_ERROR));
        return;
    }
    m_ComputerManager->saveHost(paired);
    emit m_ComputerManager->computerStateChanged(paired);
    finish(QString());
}
