#include "PendingPairingTask.h"

#include "ComputerManager.h"
#include "InvitationTicket.h"
#include "NvComputer.h"
#include "PairingClient.h"
#include "SunshinePinApprover.h"
#include "TarnetTunnel.h"

#include <QReadLocker>
#include <QUuid>
#include <QWriteLocker>

#include <stdexcept>

namespace {

constexpr auto PIN_DEVICE_NAME = "roth";
constexpr auto APPROVER_DEVICE_NAME = "Pebblecast";
constexpr auto INVITATION_DEVICE_PREFIX = "Pebblecast-";
constexpr auto PAIRING_FAILED_ERROR = "配对未完成。请确认被控端空闲，然后重试。";
constexpr auto TICKET_REFUSED_ERROR =
    "自动配对授权无效或已过期。请在被控端重新生成邀请，或在设备菜单连接并使用 PIN。";

QString firstAddress(const NvComputer& host) {
    for (const NvHostAddress* address :
         {&host.activeAddress, &host.manualAddress, &host.localAddress, &host.remoteAddress}) {
        if (!address->isEmpty()) {
            return address->address();
        }
    }
    return QString();
}

} // namespace

bool usesSunshineApprover(const QString& hostAddress, const TunnelApprovalState& tunnel) {
    if (tunnel.sunshinePassword.isEmpty() || !tunnel.tunnelUp) {
        return false;
    }
    const QString listen =
        tunnel.listenAddress.isEmpty() ? QStringLiteral("127.0.0.1") : tunnel.listenAddress;
    return listen == hostAddress;
}

PendingPairingTask::PendingPairingTask(ComputerManager* manager, NvComputer* host, const QString& pin)
    : PendingPairingTask(manager, host, pin, QString(), QString(), QByteArray()) {
    QString hostAddress;
    {
        QReadLocker locker(&host->lock);
        hostAddress = firstAddress(*host);
    }
    const TarnetTunnel* tunnel = TarnetTunnel::instance();
    const TunnelApprovalState state{TarnetTunnel::tunnelUp(), tunnel->sunshinePassword(),
                                    tunnel->listenAddress()};
    if (usesSunshineApprover(hostAddress, state)) {
        approver_ =
            std::make_unique<SunshinePinApprover>(hostAddress, tunnel->sunshineUser(), state.sunshinePassword,
                                                  pin, QString::fromLatin1(APPROVER_DEVICE_NAME));
    }
}

PendingPairingTask::PendingPairingTask(ComputerManager* manager, NvComputer* host, const QString& pin,
                                       const QString& endpoint, const QString& ticket,
                                       const QByteArray& fingerprint)
    : m_ComputerManager(manager), m_Pin(pin), m_Endpoint(endpoint), m_Ticket(ticket),
      m_Fingerprint(fingerprint) {
    {
        QReadLocker locker(&host->lock);
        m_Uuid = host->uuid;
    }
    connect(this, &PendingPairingTask::pairingCompleted, manager, &ComputerManager::pairingCompleted);
    connect(this, &PendingPairingTask::invitationFinished, manager,
            &ComputerManager::invitationPairingFinished);
}

PendingPairingTask::~PendingPairingTask() = default;

void PendingPairingTask::finish(const QString& error) {
    if (!m_Ticket.isEmpty()) {
        emit invitationFinished(m_Uuid, error);
        return;
    }
    NvComputer* computer = nullptr;
    m_ComputerManager->withKnownHost(m_Uuid, [&](NvComputer* host) { computer = host; });
    emit pairingCompleted(computer, error);
}

void PendingPairingTask::run() {
    QString deviceName = QString::fromLatin1(PIN_DEVICE_NAME);
    if (!m_Ticket.isEmpty()) {
        deviceName =
            QString::fromLatin1(INVITATION_DEVICE_PREFIX) + QUuid::createUuid().toString(QUuid::Id128);
        if (!redeemInvitationTicket(m_Endpoint, m_Fingerprint, deviceName, m_Pin, m_Ticket)) {
            finish(QString::fromUtf8(TICKET_REFUSED_ERROR));
            return;
        }
    }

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

    if (approver_) {
        approver_->start();
    }
    QSslCertificate serverCert;
    PairingResult result = PairingResult::Failed;
    try {
        result = client->pair(appVersion, m_Pin, serverCert, deviceName, m_Fingerprint);
    } catch (const GfeHttpResponseException& e) {
        finish(e.toQString());
        return;
    } catch (const QtNetworkReplyException& e) {
        finish(e.toQString());
        return;
    }
    if (approver_) {
        approver_->stop();
    }
    if (result != PairingResult::Paired) {
        const QString approverText = approver_ ? approver_->resultText() : QString();
        finish(approverText.isEmpty() ? QString::fromUtf8(PAIRING_FAILED_ERROR) : approverText);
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
