#pragma once
// The list action: finds the host, prints its apps on standard output (names, or CSV with box art) and
// ends the event loop with 0, or with -1 (host not found, not paired) or 1 (the app list request
// failed) after a text on standard error.

#include "ComputerManager.h"
#include "ListCommandLineParser.h"

#include <QObject>
#include <QString>

#include <memory>

namespace CliListApps {

class LauncherPrivate;

class Launcher : public QObject {
    Q_OBJECT

  public:
    // `computer` is the host text as given (name, UUID or address); the parser's CSV and verbose
    // switches are copied.
    Launcher(QString computer, const ListCommandLineParser& parser, QObject* parent = nullptr);
    ~Launcher() override;

  private slots:
    void onComputerFound(NvComputer* computer);
    void onComputerSeekTimeout();

  public:
    // Starts the action once; `manager` is not owned. A second call is ignored.
    Q_INVOKABLE void execute(ComputerManager* manager);
    // True once execute has started the action.
    Q_INVOKABLE bool isExecuted() const;

  private:
    friend class LauncherPrivate;
    std::unique_ptr<LauncherPrivate> m_d;
};

} // namespace CliListApps
