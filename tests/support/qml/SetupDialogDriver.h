// What the tests of the tunnel set-up dialog do to the doubles of TarnetTunnel and ComputerManager
// beyond what the dialog itself calls: the tunnel's one-second tick, the results of a running route
// check, the registry's answers, and the calls and unanswered requests of both. Handed to the test
// files as the context property "setupDriver".
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class ComputerManagerDouble;
class TarnetTunnelDouble;

class SetupDialogDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList tunnelCalls READ tunnelCalls)
    Q_PROPERTY(QStringList managerCalls READ managerCalls)
    Q_PROPERTY(QStringList pendingAdds READ pendingAdds)
    Q_PROPERTY(QStringList pendingPairings READ pendingPairings)
    Q_PROPERTY(QVariantList pendingPaths READ pendingPaths)

  public:
    SetupDialogDriver(TarnetTunnelDouble* tunnel, ComputerManagerDouble* manager);

    // Both doubles' dialog state and logs cleared (the tunnel's state itself is resetTunnel's).
    Q_INVOKABLE void reset();
    Q_INVOKABLE void clearCalls();
    Q_INVOKABLE void tick();
    // False when the running check has no such family waiting (cancelled, superseded or answered).
    Q_INVOKABLE bool answerPath(bool ipv6, const QVariantMap& result);
    Q_INVOKABLE void answerAdd(const QString& endpoint, const QString& id, bool paired, const QString& error);
    Q_INVOKABLE void answerPairing(const QString& id, const QString& error);

    QStringList tunnelCalls() const;
    QStringList managerCalls() const;
    QStringList pendingAdds() const;
    QStringList pendingPairings() const;
    // The waiting families as 4 and 6.
    QVariantList pendingPaths() const;

  private:
    TarnetTunnelDouble* tunnel;
    ComputerManagerDouble* manager;
};
