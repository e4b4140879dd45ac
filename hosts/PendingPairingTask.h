#pragma once
// Pairs with a host by PIN: runs the pairing exchange on a pool thread and, on success, pins the host's
// certificate in its record, marks it paired and saves it. The outcome is pairingCompleted, whose error
// is empty on success.

#include <QObject>
#include <QRunnable>
#include <QString>

class ComputerManager;
class NvComputer;

class PendingPairingTask : public QObject, public QRunnable {
    Q_OBJECT

  public:
    // Connects the signal to the manager's; call on the manager's thread. Keeps the host's uuid.
    PendingPairingTask(ComputerManager* manager, NvComputer* host, const QString& pin);

    void run() override;

  signals:
    // `computer` is null when the host was deleted meanwhile.
    void pairingCompleted(NvComputer* computer, QString error);

  private:
    void finish(const QString& error);

    ComputerManager* m_ComputerManager;
    QString m_Uuid;
    QString m_Pin;
};
