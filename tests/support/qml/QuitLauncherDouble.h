// The quit action's launcher (CliQuitStream::Launcher) as its page holds it: the calls it receives,
// by the real class's names, recorded in order as "name(arguments)"; tests emit its signals.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QuitLauncherDouble : public QObject {
    Q_OBJECT

  public:
    // Records the manager's class name; isExecuted is true from then on.
    Q_INVOKABLE void execute(QObject* manager);
    Q_INVOKABLE bool isExecuted() const;

    QStringList calls;

  signals:
    void searchingComputer();
    void quittingApp();
    void failed(QString text);

  private:
    bool executed = false;
};
