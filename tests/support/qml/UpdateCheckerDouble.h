// The update checker as the main window sees it (the context property "releaseChecker"): its two
// signals, and dismiss and start by the real class's names. dismiss records the version and answers
// with noUpdateAvailable, as the real checker does for a newer version; tests offer a release with offer.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class UpdateCheckerDouble : public QObject {
    Q_OBJECT

  public:
    Q_INVOKABLE void start();
    Q_INVOKABLE void dismiss(const QString& version);

    void offer(const QString& version, const QString& url) { emit updateAvailable(version, url); }
    void withdraw() { emit noUpdateAvailable(); }

    QStringList calls;

  signals:
    void noUpdateAvailable();
    void updateAvailable(const QString& version, const QString& url);
};
