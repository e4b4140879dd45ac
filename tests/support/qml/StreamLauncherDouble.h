// The stream action's launcher (CliStartStream::Launcher) as its page holds it: the calls it receives,
// by the real class's names, recorded in order as "name(arguments)"; tests emit its signals.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class StreamLauncherDouble : public QObject {
    Q_OBJECT

  public:
    // Records the manager's class name; isExecuted is true from then on.
    Q_INVOKABLE void execute(QObject* manager);
    Q_INVOKABLE void quitRunningApp();
    Q_INVOKABLE bool isExecuted() const;

    QStringList calls;

  signals:
    void searchingComputer();
    void searchingApp();
    void sessionCreated(QString appName, QObject* session);
    void failed(QString text);
    void appQuitRequired(QString appName);

  private:
    bool executed = false;
};
