/*
 * Keeps the registry of known hosts, runs a monitor thread for each while polling is on, and saves
 * changed records in the background. Requests that talk to a host go to the global thread pool,
 * and results come back as signals. A state change passes through handleComputerStateChanged() to
 * saveHost(), which wakes the flush thread if the record differs from the last snapshot. Locks are
 * taken in the order flushMutex, lock, then a host's own lock; taking them the other way round can
 * deadlock.
 */
#include "ComputerManager.h"

#include "DeferredHostDeletionTask.h"
#include "DelayedFlushThread.h"
#include "ManualHostAddress.h"
#include "NvHTTP.h"
#include "PcMonitorThread.h"
#include "PendingAddTask.h"
#include "PendingPairingTask.h"
#include "PendingQuitTask.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QReadLocker>
#include <QSettings>
#include <QThreadPool>
#include <QWriteLocker>

#include <algorithm>

namespace {

constexpr auto HOSTS_KEY = "hosts";
constexpr auto HOSTS_BACKUP_KEY = "hostsbackup";

} // namespace

ComputerManager::ComputerManager(StreamingPreferences* preferences) : prefs(preferences) {
    QSettings settings;
    // writeHosts() removes the backup as its last step, so a backup with entries means the last
    // save did not finish and the main array may be incomplete.
    int hosts = settings.beginReadArray(QLatin1String(HOSTS_BACKUP_KEY));
    if (hosts == 0) {
        settings.endArray();
        hosts = settings.beginReadArray(QLatin1String(HOSTS_KEY));
    }
    for (int i = 0; i < hosts; i++) {
        settings.setArrayIndex(i);
        auto* computer = new NvComputer(settings);
        // For a uuid stored twice the later entry wins and the earlier record is freed; for a new
        // uuid this deletes null, which does nothing.
        delete knownHosts.value(computer->uuid);
        knownHosts[computer->uuid] = computer;
        lastSavedHosts[computer->uuid] = *computer;
    }
    settings.endArray();

    flushThread = new DelayedFlushThread(this);
    flushThread->setObjectName(QStringLiteral("CM Delayed Flush Thread"));
    flushThread->start();

    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &ComputerManager::handleAboutToQuit);
    }
}

ComputerManager::~ComputerManager() {
    {
        // The mutex is held while interrupting, so the request cannot fall between flushOnce()'s
        // test of the flag and its wait, where the wake-up would be lost. The flush thread is
        // joined before any host is freed, because writeHosts() reads the records.
        QMutexLocker locker(&flushMutex);
        flushThread->requestInterruption();
        flushCondition.wakeAll();
    }
    flushThread->wait();
    delete flushThread;

    QWriteLocker locker(&lock);
    // Every monitor is told to stop before the first entry is deleted, and the hosts go last
    // because the monitor threads were given pointers to them.
    for (ComputerPollingEntry* entry : std::as_const(pollEntries)) {
        entry->interrupt();
    }
    qDeleteAll(pollEntries);
    pollEntries.clear();
    qDeleteAll(knownHosts);
    knownHosts.clear();
}

void ComputerManager::handleAboutToQuit() {
    QWriteLocker locker(&lock);
    for (ComputerPollingEntry* entry : std::as_const(pollEntries)) {
        entry->interrupt();
    }
}

// The caller holds lock, and the answer counts only until it is released.
bool ComputerManager::isKnownLocked(NvComputer* host) const {
    // By pointer: a freed record's fields must not be read.
    return std::find(knownHosts.cbegin(), knownHosts.cend(), host) != knownHosts.cend();
}

bool ComputerManager::withKnownHost(const QString& uuid, const std::function<void(NvComputer*)>& action) {
    QReadLocker locker(&lock);
    NvComputer* host = knownHosts.value(uuid);
    if (host == nullptr) {
        return false;
    }
    // Runs under the registry's read lock, so the action must not call anything that takes the
    // write lock, such as startPolling(); that would deadlock.
    action(host);
    return true;
}

void ComputerManager::handleComputerStateChanged(NvComputer* computer) {
    {
        QReadLocker locker(&lock);
        if (!isKnownLocked(computer)) {
            return;
        }
    }
    // Emitted with no lock held, since a directly connected slot may call back into the manager.
    // The host may be deleted in the meantime, hence the second registry check below.
    emit computerStateChanged(computer);

    bool quitCompleted = false;
    {
        QReadLocker locker(&lock);
        if (!isKnownLocked(computer)) {
            return;
        }
        // Test and reset happen under one write lock, so a pending quit is reported once even if
        // two updates see the game gone. The empty QVariant sent below means success; a failure
        // carries the error text.
        QWriteLocker hostLocker(&computer->lock);
        if (computer->pendingQuit && computer->currentGameId == 0) {
            computer->pendingQuit = false;
            quitCompleted = true;
        }
    }
    if (quitCompleted) {
        emit quitAppCompleted(QVariant());
    }
    saveHost(computer);
}

void ComputerManager::startPolling() {
    QWriteLocker locker(&lock);
    // Calls nest: only the step from 0 to 1 starts the monitors, and stopPollingAsync() interrupts
    // them when the count is back at 0.
    if (++pollingRefCount != 1) {
        return;
    }
    for (NvComputer* host : std::as_const(knownHosts)) {
        startPollingForMachine(host);
    }
}

void ComputerManager::stopPollingAsync() {
    QWriteLocker locker(&lock);
    if (--pollingRefCount > 0) {
        return;
    }
    // Only asks the threads to stop. The entries stay in the map and are reaped when polling
    // starts again.
    for (ComputerPollingEntry* entry : std::as_const(pollEntries)) {
        entry->interrupt();
    }
}

// The caller holds lock for writing, because a missing entry is added to pollEntries. Does nothing
// while polling is off.
void ComputerManager::startPollingForMachine(NvComputer* host) {
    if (pollingRefCount <= 0) {
        return;
    }
    QString uuid;
    QString name;
    {
        QReadLocker hostLocker(&host->lock);
        uuid = host->uuid;
        name = host->name;
    }
    // A reference to the map's slot, so the new entry assigned below is stored in the map itself.
    ComputerPollingEntry*& entry = pollEntries[uuid];
    if (entry == nullptr) {
        entry = new ComputerPollingEntry();
    }
    entry->reap();
    if (entry->isActive()) {
        return;
    }
    auto* thread = new PcMonitorThread(host);
    thread->setObjectName(QStringLiteral("Polling thread for ") + name);
    // A thread made by a task on a pool thread belongs to the manager's thread like the others, so that
    // reaping there deletes an object of that thread.
    if (thread->thread() != this->thread()) {
        thread->moveToThread(this->thread());
    }
    connect(thread, &PcMonitorThread::computerStateChanged, this,
            &ComputerManager::handleComputerStateChanged);
    entry->reap();
    entry->setActiveThread(thread);
    thread->start();
}

void ComputerManager::addNewHostManually(QString address) {
    const std::optional<NvHostAddress> parsed = parseManualHostAddress(address);
    if (!parsed) {
        emit computerAddCompleted(false, false);
        return;
    }
    QThreadPool::globalInstance()->start(new PendingAddTask(this, *parsed, false, QString()));
}

void ComputerManager::addInvitedHost(QString endpoint, QString expectedId) {
    QThreadPool::globalInstance()->start(
        new PendingAddTask(this, NvHostAddress(endpoint, NvHTTP::DEFAULT_HTTP_PORT), true, expectedId));
}

void ComputerManager::pairInvitedHost(QString id, QString endpoint, QString ticket, QString fingerprint) {
    PendingPairingTask* task = nullptr;
    {
        QReadLocker locker(&lock);
        NvComputer* host = knownHosts.value(id);
        // The task is made only for a known host whose manual address is the invited endpoint, and
        // only with a ticket. It is created under the lock that keeps the host registered, but
        // started, or the failure signalled, after the lock is released.
        bool matches = false;
        if (host != nullptr && !ticket.isEmpty()) {
            QReadLocker hostLocker(&host->lock);
            matches = host->manualAddress.address() == endpoint;
        }
        if (matches) {
            task = new PendingPairingTask(this, host, generatePinString(), endpoint, ticket, fingerprint.toLatin1());
        }
    }
    if (task == nullptr) {
        emit invitationPairingFinished(id, QStringLiteral("找不到邀请对应的设备。"));
        return;
    }
    QThreadPool::globalInstance()->start(task);
}

QList<NvComputer*> ComputerManager::getComputers() {
    QList<NvComputer*> computers;
    {
        QReadLocker locker(&lock);
        computers = knownHosts.values();
    }
    // Each comparison releases the first host's lock before taking the second's, so two host locks
    // are never held together. Hosts with equal lower-case names keep their registry order.
    std::stable_sort(computers.begin(), computers.end(), [](NvComputer* a, NvComputer* b) {
        QReadLocker aLocker(&a->lock);
        const QString aName = a->name.toLower();
        aLocker.unlock();
        QReadLocker bLocker(&b->lock);
        return aName < b->name.toLower();
    });
    return computers;
}

void ComputerManager::deleteHost(NvComputer* host) {
    QThreadPool::globalInstance()->start(new DeferredHostDeletionTask(this, host));
}

// The record must still be registered, as its fields are written before saveHost() checks that.
// The custom-name flag is set with the name under one lock, so no reader sees one without the
// other.
void ComputerManager::renameHost(NvComputer* host, const QString& name) {
    {
        QWriteLocker hostLocker(&host->lock);
        host->name = name;
        host->hasCustomName = true;
    }
    emit computerStateChanged(host);
    bool quitCompleted = false;
    {
        QWriteLocker hostLocker(&host->lock);
        if (host->pendingQuit && host->currentGameId == 0) {
            host->pendingQuit = false;
            quitCompleted = true;
        }
    }
    if (quitCompleted) {
        emit quitAppCompleted(QVariant());
    }
    saveHost(host);
}

void ComputerManager::pairHost(NvComputer* host, const QString& pin) {
    QThreadPool::globalInstance()->start(new PendingPairingTask(this, host, pin));
}

void ComputerManager::quitRunningApp(NvComputer* host) {
    QString uuid;
    {
        QWriteLocker hostLocker(&host->lock);
        // Set before the task starts, so that an update showing no running game can already count
        // as the quit's completion. The task gets the uuid instead of the pointer, as the host may
        // be deleted before it runs.
        host->pendingQuit = true;
        uuid = host->uuid;
    }
    auto* task = new PendingQuitTask(this, uuid);
    connect(task, &PendingQuitTask::quitAppFailed, this,
            [this](const QString& error) { emit quitAppCompleted(error); });
    QThreadPool::globalInstance()->start(task);
}

QString ComputerManager::generatePinString() {
    return pinStringFromRandom(QRandomGenerator::system()->generate());
}

QString ComputerManager::pinStringFromRandom(quint32 value) {
    // Scales the full 32-bit range down to 0-9999 instead of using a remainder: 0x80000000 * 10000
    // >> 32 is 5000, and 0xFFFFFFFF gives 9999. The product needs 64 bits; small results are
    // padded, so 7 becomes "0007".
    return QString::asprintf("%04u", unsigned((quint64(value) * 10000) >> 32));
}

void ComputerManager::saveHost(NvComputer* host) {
    bool differs = false;
    {
        QMutexLocker flushLocker(&flushMutex);
        QReadLocker locker(&lock);
        if (!isKnownLocked(host)) {
            return;
        }
        QReadLocker hostLocker(&host->lock);
        const auto saved = lastSavedHosts.constFind(host->uuid);
        // A host with no snapshot yet is compared with a default record.
        differs = !host->isEqualSerialized(saved == lastSavedHosts.cend() ? NvComputer() : *saved);
    }
    // Outside the block above, because requestDelayedFlush() locks flushMutex again and a QMutex
    // is not recursive.
    if (differs) {
        requestDelayedFlush();
    }
}

void ComputerManager::requestDelayedFlush() {
    QMutexLocker locker(&flushMutex);
    needsDelayedFlush = true;
    flushCondition.wakeOne();
}

void ComputerManager::setFlushHook(std::function<void()> hook) {
    QMutexLocker locker(&flushMutex);
    flushHook = std::move(hook);
}

bool ComputerManager::flushOnce() {
    std::function<void()> hook;
    {
        QMutexLocker locker(&flushMutex);
        // A loop, since a condition can wake without cause. An interruption ends the wait, but a
        // request already pending is still written; false means there was nothing left to do.
        while (!needsDelayedFlush && !flushThread->isInterruptionRequested()) {
            flushCondition.wait(&flushMutex);
        }
        if (!needsDelayedFlush) {
            return false;
        }
        // Cleared together with taking the snapshot, under flushMutex, so a change made during the
        // write differs from the snapshot and asks for another flush. Several requests before this
        // point become one write.
        needsDelayedFlush = false;
        QReadLocker registryLocker(&lock);
        lastSavedHosts.clear();
        for (NvComputer* host : std::as_const(knownHosts)) {
            QReadLocker hostLocker(&host->lock);
            lastSavedHosts.insert(host->uuid, *host);
        }
        hook = flushHook;
    }
    // Written after flushMutex is released, so saveHost() need not wait for the settings. The hook
    // was copied for the same reason and may itself call setFlushHook().
    writeHosts();
    if (hook) {
        hook();
    }
    return true;
}

void ComputerManager::writeHosts() {
    QSettings settings;
    QReadLocker locker(&lock);
    // The full backup is finished before the main array is touched, so one complete list exists at
    // each step. Each array is removed first, as writing 2 hosts over 3 would leave the third's
    // keys behind.
    settings.remove(QLatin1String(HOSTS_BACKUP_KEY));
    settings.beginWriteArray(QLatin1String(HOSTS_BACKUP_KEY));
    int index = 0;
    for (NvComputer* host : std::as_const(knownHosts)) {
        settings.setArrayIndex(index++);
        host->serialize(settings, false);
    }
    settings.endArray();

    settings.remove(QLatin1String(HOSTS_KEY));
    settings.beginWriteArray(QLatin1String(HOSTS_KEY));
    index = 0;
    for (NvComputer* host : std::as_const(knownHosts)) {
        settings.setArrayIndex(index++);
        host->serialize(settings, true);
    }
    settings.endArray();
    // Must stay last: while the backup has entries, the constructor reads it in place of the main
    // array.
    settings.remove(QLatin1String(HOSTS_BACKUP_KEY));
}
