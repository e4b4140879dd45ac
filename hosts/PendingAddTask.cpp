#include "PendingAddTask.h"

#include "ComputerManager.h"
#include "NvComputer.h"
#include "NvHTTP.h"
#include "RegistryTimings.h"
#include "StreamingPreferences.h"

#include "StreamCore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QReadLocker>
#include <QSettings>
#include <QtEndian>
#include <QThread>
#include <QWriteLocker>

#include <memory>

namespace {

constexpr auto ANOTHER_DEVICE_ERROR = "此地址返回了另一台设备，请为新设备重新生成邀请。";
constexpr auto IDENTITY_MISMATCH_ERROR = "设备标识不一致。";
constexpr auto UNREACHABLE_INVITED_ERROR = "无法读取被控端信息，请检查 Sunshine 服务。";
constexpr auto STUN_SERVER_KEY = "stunserver";
constexpr auto CONNECTION_TEST_SERVER_KEY = "connectiontestserver";

bool isPrivateIpv4(const QString& text) {
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        return false;
    }
    return address.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8) ||
           address.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12) ||
           address.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
}

} // namespace

PendingAddTask::PendingAddTask(ComputerManager* manager, const NvHostAddress& address, bool invited,
                               const QString& expectedId)
    : m_ComputerManager(manager), m_Address(address), m_Invited(invited), m_ExpectedId(expectedId),
      m_DetectNetworkBlocking(manager->prefs != nullptr && manager->prefs->detectNetworkBlocking) {
    connect(this, &PendingAddTask::computerAddCompleted, manager, &ComputerManager::computerAddCompleted);
    connect(this, &PendingAddTask::computerStateChanged, manager,
            &ComputerManager::handleComputerStateChanged);
    connect(this, &PendingAddTask::invitedHostReady, manager, &ComputerManager::invitedHostReady);
    if (QCoreApplication::instance() != nullptr) {
        // Run on the application's thread, with the application as the context: a connection to the task
        // itself would call into it while the pool thread deletes it.
        m_AboutToQuit = connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                QCoreApplication::instance(), [aborted = m_Aborted] { *aborted = true; });
    }
}

PendingAddTask::~PendingAddTask() {
    disconnect(m_AboutToQuit);
}

QString PendingAddTask::tryGetServerInfo(NvHTTP& http) {
    if (*m_Aborted) {
        return QString();
    }
    try {
        return http.getServerInfo(NvHTTP::LOG_VERBOSE, false);
    } catch (const QtNetworkReplyException& e) {
        if (e.getErrorCode() != QNetworkReply::ServiceUnavailableError) {
            throw;
        }
        qWarning() << "Retrying request in 5 seconds after ServiceUnavailableError";
        QThread::msleep(unsigned(RegistryTimings::busyRetryDelayMs.load()));
        if (*m_Aborted) {
            return QString();
        }
        QString serverInfo = http.getServerInfo(NvHTTP::LOG_VERBOSE, false);
        qInfo() << "Retry successful";
        return serverInfo;
    }
}

void PendingAddTask::failInvited(const QString& error) {
    emit invitedHostReady(m_Address.address(), QString(), false, error);
}

void PendingAddTask::run() {
    QNetworkAccessManager networkManager;
    NvHTTP http(m_Address, 0, QSslCertificate(), false, &networkManager);
    qInfo().noquote() << "Processing new PC at" << m_Address.toString() << "from user";

    std::unique_ptr<NvComputer> newPc;
    try {
        const QString serverInfo = tryGetServerInfo(http);
        if (serverInfo.isEmpty()) {
            return;
        }
        newPc = std::make_unique<NvComputer>(http, serverInfo);
        if (m_Invited &&
            (newPc->uuid.isEmpty() || (!m_ExpectedId.isEmpty() && m_ExpectedId != newPc->uuid))) {
            failInvited(QString::fromUtf8(ANOTHER_DEVICE_ERROR));
            return;
        }

        http.setUseClientUniqueId(!newPc->isNvidiaServerSoftware);
        bool known = false;
        m_ComputerManager->withKnownHost(newPc->uuid, [&](NvComputer* existing) {
            QReadLocker locker(&existing->lock);
            newPc->serverCert = existing->serverCert;
            known = true;
        });
        if (known) {
            http.setServerCert(newPc->serverCert);
            const QString pinnedInfo = tryGetServerInfo(http);
            if (pinnedInfo.isEmpty()) {
                return;
            }
            const NvComputer second(http, pinnedInfo);
            if (second.uuid != newPc->uuid) {
                if (m_Invited) {
                    failInvited(QString::fromUtf8(IDENTITY_MISMATCH_ERROR));
                } else {
                    emit computerAddCompleted(false, false);
                }
                return;
            }
            newPc->update(second);
        }
    } catch (const std::exception&) {
        if (m_Invited) {
            failInvited(QString::fromUtf8(UNREACHABLE_INVITED_ERROR));
        } else {
            emit computerAddCompleted(false, m_DetectNetworkBlocking && detectPortBlocking());
        }
        return;
    }

    newPc->manualAddress = m_Address;
    const bool paired = newPc->pairState == NvComputer::PS_PAIRED && !newPc->serverCert.isNull();
    const QString uuid = newPc->uuid;
    addOrMerge(newPc.release());
    if (m_Invited) {
        emit invitedHostReady(m_Address.address(), uuid, paired, QString());
    }
}

void PendingAddTask::addOrMerge(NvComputer* newPc) {
    const QString uuid = newPc->uuid;
    NvComputer* existing = nullptr;
    bool changed = false;
    QString movedText;
    // Merges into the known record under whichever registry lock is held; the new record goes.
    const auto merge = [&] {
        changed = existing->update(*newPc);
        if (changed) {
            QReadLocker hostLocker(&existing->lock);
            movedText = existing->name + QStringLiteral(" is now at ") + existing->activeAddress.toString();
        }
        delete newPc;
    };

    QReadLocker readLocker(&m_ComputerManager->lock);
    existing = m_ComputerManager->knownHosts.value(uuid);
    if (existing != nullptr) {
        merge();
        readLocker.unlock();
    } else {
        readLocker.unlock();
        // Classified and queried on a copy made before the record is shared.
        const NvComputer copy(*newPc);
        QWriteLocker writeLocker(&m_ComputerManager->lock);
        existing = m_ComputerManager->knownHosts.value(uuid);
        if (existing != nullptr) {
            merge();
        } else {
            m_ComputerManager->knownHosts.insert(uuid, newPc);
            m_ComputerManager->startPollingForMachine(newPc);
            writeLocker.unlock();

            if (isPrivateIpv4(m_Address.address()) && copy.classifyNetworkPath() != NvComputer::NPC_VPN) {
                queryRemoteAddress(copy);
            }
            if (!m_Invited) {
                emit computerAddCompleted(true, false);
            }
            emit computerStateChanged(newPc);
            return;
        }
    }

    if (!m_Invited) {
        emit computerAddCompleted(true, false);
    }
    if (changed) {
        qInfo().noquote() << movedText;
        emit computerStateChanged(existing);
    }
}

void PendingAddTask::queryRemoteAddress(const NvComputer& copy) {
    const QByteArray stunServer =
        QSettings()
            .value(QLatin1String(STUN_SERVER_KEY), QStringLiteral(SC_STUN_SERVER_DEFAULT))
            .toString()
            .toUtf8();
    quint32 wanAddress = 0;
    const int error = ScQueryExternalAddress(stunServer.constData(), SC_STUN_PORT_DEFAULT, &wanAddress);
    if (error != 0) {
        qWarning() << "STUN failed to get WAN address:" << error;
        return;
    }
    const QHostAddress address(qFromBigEndian(wanAddress));
    m_ComputerManager->withKnownHost(copy.uuid, [&](NvComputer* host) { host->setRemoteAddress(address); });
}

bool PendingAddTask::detectPortBlocking() const {
    const QByteArray server =
        QSettings().value(QLatin1String(CONNECTION_TEST_SERVER_KEY)).toString().toUtf8();
    if (server.isEmpty()) {
        return false;
    }
    const int result = ScTestPortReachability(server.constData(), SC_CONNECTION_TEST_LOOKUP_PORT,
                                              PORT_FLAG_TCP_47984 | PORT_FLAG_TCP_47989);
    return result != 0 && result != -1;
}
