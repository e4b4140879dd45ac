// The ComputerManager singleton as the main window, the device list and the settings page see it,
// without hosts or network: the polling invokables by name and argument types, recorded in order as
// "name()", and the add and quit outcomes that the device list and the quit page listen to, emitted
// when a test asks.
#pragma once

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
};
