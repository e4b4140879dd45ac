// The ComputerManager singleton as the settings page sees it, without hosts or network: the polling
// invokables by name and argument types, recorded in order as "name()".
#pragma once

#include <QObject>
#include <QStringList>

class ComputerManagerDouble : public QObject {
    Q_OBJECT

  public:
    Q_INVOKABLE void startPolling();
    Q_INVOKABLE void stopPollingAsync();

    QStringList calls;
};
