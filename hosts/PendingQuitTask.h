#pragma once
// Quits the app that runs on a host. Success is reported by the registry when polling sees no game
// running; a failure clears the host's pending quit and emits quitAppFailed.

#include <QObject>
#include <QRunnable>
#include <QString>

class ComputerManager;

class PendingQuitTask : public QObject, public QRunnable {
    Q_OBJECT

  public:
    PendingQuitTask(ComputerManager* manager, const QString& uuid)
        : m_ComputerManager(manager), m_Uuid(uuid) {}

    void run() override;

  signals:
    void quitAppFailed(QString error);

  private:
    ComputerManager* m_ComputerManager;
    QString m_Uuid;
};
