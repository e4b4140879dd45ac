#pragma once
// The pair action: finds the host, pairs it with the given PIN (or four digits drawn when none was
// given) and reports `success` or `failed` to the pair page.

#include "ComputerManager.h"

#include <QObject>
#include <QString>

#include <memory>

namespace CliPair {

class LauncherPrivate;

class Launcher : public QObject {
    Q_OBJECT

  public:
    // `computer` is the host text as given (name, UUID or address); an empty `pin` is drawn by execute.
    Launcher(QString computer, QString pin, QObject* parent = nullptr);
    ~Launcher() override;

  signals:
    void searchingComputer();
    // The PIN to type at the host.
    void pairing(QString pcName, QString pin);
    void failed(QString text);
    void success();

  private slots:
    void onComputerFound(NvComputer* computer);
    void onPairingCompleted(NvComputer* computer, QString error);
    void onTimeout();

  public:
    // Starts the action once; `manager` is not owned. A second call is ignored.
    Q_INVOKABLE void execute(ComputerManager* manager);
    // True once execute has started the action.
    Q_INVOKABLE bool isExecuted() const;

  private:
    friend class LauncherPrivate;
    std::unique_ptr<LauncherPrivate> m_d;
};

} // namespace CliPair
