#pragma once
// The polling of one host: a thread that asks the host for its server information every 3 s, marks it
// online or offline, and fetches its app list on the first pass and every tenth after; and the entry
// that owns a host's polling threads, the active one and those interrupted but maybe still running.

#include <QList>
#include <QThread>

class NvComputer;
class NvHostAddress;
class QNetworkAccessManager;

class PcMonitorThread : public QThread {
    Q_OBJECT

  public:
    // `computer` is not owned and outlives the thread (the polling entry waits for it).
    explicit PcMonitorThread(NvComputer* computer);

  signals:
    void computerStateChanged(NvComputer* computer);

  protected:
    void run() override;

  private:
    // True when the address answered as this host; the merge's "changed" result goes into `changed`.
    bool tryPollComputer(QNetworkAccessManager* manager, const NvHostAddress& address, bool& changed);
    // True when the host gave a non-empty app list.
    bool updateAppList(QNetworkAccessManager* manager, bool& changed);
    // One attempt over the host's addresses; false also when interrupted (then `interrupted` is set).
    bool attempt(QNetworkAccessManager* manager, bool wasOnline, bool& changed, bool& interrupted);
    // 30 short sleeps with interruption checks.
    void sleepBetweenPasses();

    NvComputer* m_Computer;
};

class ComputerPollingEntry {
  public:
    ComputerPollingEntry() = default;
    // Interrupts, then waits for and deletes every thread.
    virtual ~ComputerPollingEntry();
    ComputerPollingEntry(const ComputerPollingEntry&) = delete;
    ComputerPollingEntry& operator=(const ComputerPollingEntry&) = delete;

    // Deletes the interrupted threads that have finished.
    void reap();
    // Reaps, then asks the active thread to stop and keeps it with the interrupted ones.
    void interrupt();
    bool isActive() const { return m_ActiveThread != nullptr; }
    // Takes ownership; the entry must have no active thread.
    void setActiveThread(PcMonitorThread* thread);

  private:
    PcMonitorThread* m_ActiveThread = nullptr;
    QList<PcMonitorThread*> m_InterruptedThreads;
};
