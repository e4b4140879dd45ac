#pragma once
// The stream action: finds the host, waits for its app list to name the app (ignoring letter case),
// asks for the host's running app to be quit when another one runs, and hands the stream page a new
// Session for the app. Every failure is a `failed` text for the stream page.

#include "ComputerManager.h"
#include "Session.h"
#include "StreamingPreferences.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

namespace CliStartStream {

class LauncherPrivate;

class Launcher : public QObject {
    Q_OBJECT

  public:
    // `computer` is the host text as given (name, UUID or address), `appName` the app as given;
    // `preferences` (not owned) are the stream's, handed to the session.
    Launcher(QString computer, QString appName, StreamingPreferences* preferences, QObject* parent = nullptr);
    ~Launcher() override;

  signals:
    void searchingComputer();
    void searchingApp();
    // `appName` as the host lists it. `session` has no parent and is owned by the QML engine that
    // receives it; a receiver without one deletes it.
    void sessionCreated(QString appName, Session* session);
    void failed(QString text);
    // Another app runs on the host; the page asks whether to quit it (quitRunningApp).
    void appQuitRequired(QString appName);

  private slots:
    void onComputerFound(NvComputer* computer);
    void onComputerUpdated(NvComputer* computer);
    void onTimeout();
    void onQuitAppCompleted(QVariant error);

  public:
    // Starts the action once; `manager` is not owned. A second call is ignored.
    Q_INVOKABLE void execute(ComputerManager* manager);
    // Quits the host's running app; its end brings the session.
    Q_INVOKABLE void quitRunningApp();
    // True once execute has started the action.
    Q_INVOKABLE bool isExecuted() const;

  private:
    friend class LauncherPrivate;
    std::unique_ptr<LauncherPrivate> m_d;
};

} // namespace CliStartStream
