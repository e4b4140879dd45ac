#pragma once
// The registry of known hosts: loads the saved host list at start-up and keeps it saved through a
// delayed writer, polls every host on a thread of its own while polling is requested, and runs the host
// operations (add, pair, rename, delete, quit) as tasks on the global thread pool, whose outcomes come
// back as its signals.
//
// Lock order: the flush mutex, then the registry's `lock`, then a host record's own lock. Nothing takes
// the flush mutex while holding `lock`. A record pointer handed out stays valid until the host is
// deleted; tasks keep the uuid and find the record again under `lock` each time they write to it.

#include "NvComputer.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>
#include <QWaitCondition>

#include <functional>

class ComputerPollingEntry;
class DelayedFlushThread;
class StreamingPreferences;

class ComputerManager : public QObject {
    Q_OBJECT

    friend class DelayedFlushThread;
    friend class DeferredHostDeletionTask;
    friend class PendingAddTask;
    friend class PendingPairingTask;
    friend class PendingQuitTask;
    friend class DeferredSessionCleanupTask;

  public:
    // Loads "hostsbackup" when it has elements, else "hosts", and starts the flush thread. `prefs` is
    // not owned.
    explicit ComputerManager(StreamingPreferences* prefs);
    // Writes a pending save, then stops and waits for every polling thread and frees every record. Tasks
    // still running on the thread pool must have ended before.
    ~ComputerManager() override;

  signals:
    void computerStateChanged(NvComputer* computer);
    // An empty error means success.
    void pairingCompleted(NvComputer* computer, QString error);
    void computerAddCompleted(QVariant success, QVariant detectedPortBlocking);
    void invitedHostReady(QString endpoint, QString id, bool paired, QString error);
    void invitationPairingFinished(QString id, QString error);
    // A null value means success, else the error text.
    void quitAppCompleted(QVariant error);

  private slots:
    // Interrupts every polling thread without waiting.
    void handleAboutToQuit();

  public slots:
    // Announces a changed record, completes its pending quit when no game runs and saves it. A record
    // that is no longer known (a late notification for a deleted host) is ignored.
    void handleComputerStateChanged(NvComputer* computer);

  public:
    // Polling runs while the starts outnumber the stops.
    Q_INVOKABLE void startPolling();
    // Interrupts every polling thread once the stops catch up with the starts; does not wait.
    Q_INVOKABLE void stopPollingAsync();
    // Queues an add task for the typed address; invalid text emits computerAddCompleted(false, false)
    // at once.
    Q_INVOKABLE void addNewHostManually(QString address);
    // Queues an add task for an invited host at `endpoint`, port 47989, expecting uuid `expectedId`
    // (any non-empty one when empty); the outcome is invitedHostReady.
    Q_INVOKABLE void addInvitedHost(QString endpoint, QString expectedId);
    // Queues an invitation pairing task with a fresh PIN for the known host `id` whose manual address
    // is `endpoint`; `fingerprint` is the invitation's certificate fingerprint. An unknown host, an empty
    // ticket or another manual address emits invitationPairingFinished(id, "找不到邀请对应的设备。") at
    // once. The outcome is invitationPairingFinished.
    Q_INVOKABLE void pairInvitedHost(QString id, QString endpoint, QString ticket, QString fingerprint);

    // The known records, stably sorted by lower-case name.
    QList<NvComputer*> getComputers();
    // Removes and frees the host on the thread pool; the caller must not use the record afterwards.
    void deleteHost(NvComputer* host);
    void renameHost(NvComputer* host, const QString& name);
    // Queues a PIN pairing task; the outcome is pairingCompleted.
    void pairHost(NvComputer* host, const QString& pin);
    // Marks the host's quit pending and queues the quit task; success comes as quitAppCompleted when
    // polling sees no game running.
    void quitRunningApp(NvComputer* host);
    // Four decimal digits drawn uniformly from the system's random source.
    static QString generatePinString();
    // The PIN text of a 32-bit random value: "%04u" of (value × 10000) >> 32.
    static QString pinStringFromRandom(quint32 value);

    // Schedules a write when the host's saved form differs from what was last written. A host that is
    // no longer known is ignored.
    void saveHost(NvComputer* host);
    // Starts the host's polling thread unless polling is off or one is active; the caller holds the
    // write lock.
    void startPollingForMachine(NvComputer* host);

    // For tests: called on the flush thread after each write of the saved host list.
    void setFlushHook(std::function<void()> hook);

  private:
    void requestDelayedFlush();
    // The flush thread's step: false when it should end.
    bool flushOnce();
    void writeHosts();
    // Runs `action` on the known record of `uuid` under the read lock; false when it is gone.
    bool withKnownHost(const QString& uuid, const std::function<void(NvComputer*)>& action);
    bool isKnownLocked(NvComputer* host) const;

    StreamingPreferences* prefs;
    int pollingRefCount = 0;
    QReadWriteLock lock;
    QMap<QString, NvComputer*> knownHosts;
    QMap<QString, ComputerPollingEntry*> pollEntries;
    QHash<QString, NvComputer> lastSavedHosts;
    DelayedFlushThread* flushThread = nullptr;
    QMutex flushMutex;
    QWaitCondition flushCondition;
    bool needsDelayedFlush = false;
    std::function<void()> flushHook;
};
