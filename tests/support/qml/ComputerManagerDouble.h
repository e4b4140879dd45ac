// The ComputerManager singleton as the main window, the device list and the settings page see it,
// without hosts or network: the polling invokables by name and argument types, recorded in order as
// "name()", and the add and quit outcomes that the device list and the quit page listen to, emitted
// when a test asks.
#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariant>

class ComputerManagerDouble : public QObject {
    Q_OBJECT

  public:
    Q_INVOKABLE void startPolling();
    Q_INVOKABLE void stopPollingAsync();

    QStringList calls;

  signals:
    void computerAddCompleted(QVariant success, QVariant detectedPortBlocking);
    void quitAppCompleted(QVariant error);

    // The tunnel set-up dialog's members. The answers are the test's, queued as the real tasks' are,
    // except the refusal of a pairing for a host that is unknown, has no ticket or another address,
    // which comes inside pairInvitedHost. `pendingAdds` and `pendingPairings` hold the calls that
    // have no answer yet.
  public:
    Q_INVOKABLE void addInvitedHost(QString endpoint, QString expectedId);
    Q_INVOKABLE void pairInvitedHost(QString id, QString endpoint, QString ticket, QString fingerprint);
    // Queues the answer of the oldest unanswered add for `endpoint` (any endpoint also answers a late
    // or foreign one when none is pending); a found host becomes known under its address.
    void answerAdd(const QString& endpoint, const QString& id, bool paired, const QString& error);
    // Queues the answer of a pairing (one for an id without a pending pairing too).
    void answerPairing(const QString& id, const QString& error);
    void reset();

    QStringList pendingAdds;
    QStringList pendingPairings;
    QMap<QString, QString> knownHosts;

  signals:
    void invitedHostReady(QString endpoint, QString id, bool paired, QString error);
    void invitationPairingFinished(QString id, QString error);
};
