#pragma once
// Waits until a host named on the command line is online, with a time-out: by its name, uuid, an
// address or an address with its port, compared lower-cased. A name that no known host has is added as
// a manual host. Each seeker starts the registry's polling once and stops it once.

#include "ComputerManager.h"

#include <QObject>
#include <QString>
#include <QTimer>

class ComputerSeeker : public QObject {
    Q_OBJECT

  public:
    // Wakes a known host that matches `computerName`; the wake packet goes out on the global thread
    // pool, so the constructor never waits for name lookups. `manager` is not owned.
    ComputerSeeker(ComputerManager* manager, QString computerName, QObject* parent = nullptr);

    // Starts the time-out, adds the name as a manual host when no known host matches, then starts
    // polling.
    void start(int timeout);

  signals:
    void computerFound(NvComputer* computer);
    void errorTimeout();

  private slots:
    void onComputerUpdated(NvComputer* computer);
    void onTimeout();

  private:
    // The first known host, sorted by name, that matchComputer accepts; null when none does.
    NvComputer* findComputer() const;
    // Takes the host's read lock.
    bool matchComputer(NvComputer* computer) const;

    ComputerManager* m_ComputerManager;
    QString m_ComputerName;
    QTimer* m_TimeoutTimer;
};
