#pragma once
// Adds a host by address: asks it for its server information, and either inserts a new record (and
// polls it) or merges the answer into the known host with the same uuid. A manual add answers with
// computerAddCompleted, an invited one with invitedHostReady.

#include "NvAddress.h"

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>

class ComputerManager;
class NvComputer;
class NvHTTP;

class PendingAddTask : public QObject, public QRunnable {
    Q_OBJECT

  public:
    // Connects the signals to the manager's; call on the manager's thread. Reads the network-blocking
    // preference now.
    PendingAddTask(ComputerManager* manager, const NvHostAddress& address, bool invited,
                   const QString& expectedId);

    // Ends the about-to-quit connection.
    ~PendingAddTask() override;

    void run() override;

  signals:
    void computerAddCompleted(QVariant success, QVariant detectedPortBlocking);
    void computerStateChanged(NvComputer* computer);
    void invitedHostReady(QString endpoint, QString id, bool paired, QString error);

  private:
    // The serverinfo answer; empty when the application is quitting. Throws the request's exceptions,
    // after one retry of a busy host's 503.
    QString tryGetServerInfo(NvHTTP& http);
    // Inserts or merges the checked record (owned from here on) and emits the success signals.
    void addOrMerge(NvComputer* newPc);
    // The public address of a new private IPv4 host, queried from the STUN server.
    void queryRemoteAddress(const NvComputer& copy);
    // Whether the connection-test server sees the streaming TCP ports blocked.
    bool detectPortBlocking() const;
    void failInvited(const QString& error);

    ComputerManager* m_ComputerManager;
    NvHostAddress m_Address;
    bool m_Invited;
    QString m_ExpectedId;
    bool m_DetectNetworkBlocking;
    // Set when the application announces that it is about to quit. The announcement comes on the GUI
    // thread while the pool thread may be deleting this task, so the flag is shared with the connection's
    // function, which never touches the task itself.
    std::shared_ptr<std::atomic<bool>> m_Aborted = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::Connection m_AboutToQuit;
};
