// The pair action's launcher (CliPair::Launcher) as its page holds it: the calls it receives, by the
// real class's names, recorded in order as "name(arguments)"; tests emit its signals.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class PairLauncherDouble : public QObject {
    Q_OBJECT

  public:
    // Records the manager's class name; isExecuted is true from then on.
    Q_INVOKABLE void execute(QObject* manager);
    Q_INVOKABLE bool isExecuted() const;

    QStringList calls;

  signals:
    void searchingComputer();
    void pairing(QString pcName, QString pin);
    void failed(QString text);
    void success();

  private:
    bool executed = false;
};
