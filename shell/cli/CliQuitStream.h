#pragma once
// The quit action: finds the host and quits its running app. Success ends the event loop with 0 and
// emits nothing; every failure is a `failed` text for the quit page.

#include "ComputerManager.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

namespace CliQuitStream {

class LauncherPrivate;

class Launcher : public QObject {
    Q_OBJECT

  public:
    // `computer` is the host text as given (name, UUID or address).
    explicit Launcher(QString computer, QObject* parent = nullptr);
    ~Launcher() override;

  signals:
    void searchingComputer();
    void quittingApp();
    void failed(QString text);

  private slots:
    void onComputerFound(NvComputer* computer);
    void onComputerSeekTimeout();
    void onQuitAppCompleted(QVariant error);

  public:
    // Starts the action once; `manager` is not owned. A second call is ignored.
    Q_INVOKABLE void execute(ComputerManager* manager);
    // True once execute has started the action.
    Q_INVOKABLE bool isExecuted() const;

  private:
    friend class LauncherPrivate;
    std::unique_ptr<LauncherPrivate> m_d;
};

} // namespace CliQuitStream
