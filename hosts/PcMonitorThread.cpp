#include "PcMonitorThread.h"

#include "NvComputer.h"
#include "NvHTTP.h"
#include "platform/ThreadPriority.h"
#include "RegistryTimings.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QReadLocker>
#include <QWriteLocker>

namespace {

constexpr int APP_LIST_EVERY_PASSES = 10;
constexpr int SLEEPS_BETWEEN_PASSES = 30;

} // namespace

PcMonitorThread::PcMonitorThread(NvComputer* computer) : m_Computer(computer) {}

bool PcMonitorThread::tryPollComputer(QNetworkAccessManager* manager, const NvHostAddress& address,
                                      bool& changed) {
    QSslCertificate serverCert;
    bool useClientUniqueId = true;
    {
        QReadLocker locker(&m_Computer->lock);
        serverCert = m_Computer->serverCert;
        useClientUniqueId = !m_Computer->isNvidiaServerSoftware;
    }
    NvHTTP http(address, 0, serverCert, useClientUniqueId, manager);
    QString serverInfo;
    try {
        serverInfo = http.getServerInfo(NvHTTP::LOG_NONE, true);
    } catch (...) {
        return false;
    }

    NvComputer newComputer(http, serverInfo);
    QString uuid;
    QString name;
    {
        QReadLocker locker(&m_Computer->lock);
        uuid = m_Computer->uuid;
        name = m_Computer->name;
    }
    if (newComputer.uuid == uuid) {
        changed = m_Computer->update(newComputer);
        return true;
    }
    qInfo().noquote() << "Found unexpected PC" << newComputer.name << "looking for" << name;
    return false;
}

bool PcMonitorThread::updateAppList(QNetworkAccessManager* manager, bool& changed) {
    NvHTTP http(m_Computer, manager);
    QList<NvApp> appList;
    try {
        appList = http.getAppList();
    } catch (...) {
        return false;
    }
    if (appList.isEmpty()) {
        return false;
    }
    QWriteLocker locker(&m_Computer->lock);
    changed = m_Computer->updateAppList(appList);
    return true;
}

bool PcMonitorThread::attempt(QNetworkAccessManager* manager, bool wasOnline, bool& changed,
                              bool& interrupted) {
    for (const NvHostAddress& address : m_Computer->uniqueAddresses()) {
        if (isInterruptionRequested()) {
            interrupted = true;
            return false;
        }
        if (tryPollComputer(manager, address, changed)) {
            if (!wasOnline) {
                QReadLocker locker(&m_Computer->lock);
                qInfo().noquote() << m_Computer->name << "is now online at"
                                  << m_Computer->activeAddress.toString();
            }
            return true;
        }
    }
    return false;
}

void PcMonitorThread::sleepBetweenPasses() {
    for (int i = 0; i < SLEEPS_BETWEEN_PASSES; i++) {
        if (isInterruptionRequested()) {
            return;
        }
        QThread::msleep(unsigned(RegistryTimings::pollSleepStepMs.load()));
    }
}

void PcMonitorThread::run() {
    lowerCurrentThreadPriority();
    QNetworkAccessManager manager;
    int passesSinceAppList = APP_LIST_EVERY_PASSES;

    while (!isInterruptionRequested()) {
        bool changed = false;
        bool wasOnline = false;
        {
            QReadLocker locker(&m_Computer->lock);
            wasOnline = m_Computer->state == NvComputer::HS_ONLINE;
        }

        bool reached = false;
        bool interrupted = false;
        for (int i = 0; i < (wasOnline ? 2 : 1) && !reached; i++) {
            reached = attempt(&manager, wasOnline, changed, interrupted);
            if (interrupted) {
                return;
            }
        }

        if (!reached) {
            QWriteLocker locker(&m_Computer->lock);
            if (m_Computer->state != NvComputer::HS_OFFLINE) {
                qInfo().noquote() << m_Computer->name << "is now offline";
                m_Computer->state = NvComputer::HS_OFFLINE;
                changed = true;
            }
        }

        passesSinceAppList++;
        bool fetchApps = false;
        {
            QReadLocker locker(&m_Computer->lock);
            fetchApps = m_Computer->state == NvComputer::HS_ONLINE &&
                        m_Computer->pairState == NvComputer::PS_PAIRED &&
                        (m_Computer->appList.isEmpty() || passesSinceAppList >= APP_LIST_EVERY_PASSES);
        }
        if (fetchApps) {
            if (changed) {
                emit computerStateChanged(m_Computer);
                changed = false;
            }
            if (updateAppList(&manager, changed)) {
                passesSinceAppList = 0;
            }
        }

        if (changed) {
            emit computerStateChanged(m_Computer);
        }
        sleepBetweenPasses();
    }
}

ComputerPollingEntry::~ComputerPollingEntry() {
    interrupt();
    for (PcMonitorThread* thread : std::as_const(m_InterruptedThreads)) {
        thread->wait();
        delete thread;
    }
}

void ComputerPollingEntry::reap() {
    for (auto it = m_InterruptedThreads.begin(); it != m_InterruptedThreads.end();) {
        if ((*it)->isFinished()) {
            delete *it;
            it = m_InterruptedThreads.erase(it);
        } else {
            ++it;
        }
    }
}

void ComputerPollingEntry::interrupt() {
    reap();
    if (m_ActiveThread != nullptr) {
        m_ActiveThread->requestInterruption();
        m_InterruptedThreads.append(m_ActiveThread);
        m_ActiveThread = nullptr;
    }
}

void ComputerPollingEntry::setActiveThread(PcMonitorThread* thread) {
    Q_ASSERT(m_ActiveThread == nullptr);
    m_ActiveThread = thread;
}
