// A Session as the pages and the main window hold it: the calls they make, by the real class's names,
// recorded in order as "name(arguments)", and the signals the real session sends, each queued as the
// real one's come from its threads. Tests script what initialize answers, the launch warnings, the
// signals that start() sets off, a pending quality change with its replacement, and the report.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class QQuickWindow;

class SessionDouble : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList launchWarnings MEMBER launchWarnings NOTIFY launchWarningsChanged)

  public:
    // Emits displayLaunchError(initializeError) first when it is set, as a failed launch check does.
    Q_INVOKABLE bool initialize(QQuickWindow* qtWindow);
    // Queues the start script's signals.
    Q_INVOKABLE void start();
    Q_INVOKABLE void setMenuOpen(bool open);
    Q_INVOKABLE void disconnectForSwitch();
    Q_INVOKABLE bool qualityPending() const;
    // The replacement once, while a quality change is pending; else null.
    Q_INVOKABLE QObject* takeQualitySession();
    Q_INVOKABLE QVariantMap diagnosticReport();

    // Takes the keys "initialize" (bool), "initializeError", "warnings", "onStart" (signals as for
    // emitQueued), "qualityPending" (bool), "replacement" (a session) and "report"; absent keys keep
    // their values.
    void script(const QVariantMap& values);
    // Each entry a list of the signal's name and its arguments, e.g. ["sessionFinished", 0]; each is
    // emitted from its own queued event, in order.
    void emitQueued(const QVariantList& entries);

    QStringList calls;
    QStringList launchWarnings;

  signals:
    void stageStarting(QString stage);
    void stageFailed(QString stage, int errorCode, QString failingPorts);
    void connectionStarted();
    void displayLaunchError(QString text);
    void quitStarting();
    void sessionFinished(int portTestResult);
    void readyForDeletion();
    void launchWarningsChanged();

  private:
    void emitNow(const QVariantList& entry);

    bool initializeResult = true;
    QString initializeError;
    QVariantList startScript;
    bool pendingQuality = false;
    QPointer<QObject> replacement;
    QVariantMap report;
};
