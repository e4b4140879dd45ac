#pragma once

// The release check: asks the release service configured under "updates/releaseQueryUrl" for the latest
// release, offers it when it is newer than the running version, has its installer uploaded and was not
// dismissed. GUI thread only.
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

class AutoUpdateChecker : public QObject {
    Q_OBJECT

  public:
    // A reply body larger than this is abandoned.
    static constexpr qint64 MAX_REPLY_BYTES = 4 << 20;

    // Sends nothing yet.
    explicit AutoUpdateChecker(QObject* parent = nullptr);

    // The time-out of a query without progress; 10 s unless a test shortens it.
    void setTransferTimeoutMs(int ms) { transferTimeoutMs = ms; }

  signals:
    void noUpdateAvailable();
    void updateAvailable(const QString& version, const QString& url);

  public:
    // Sends one release query unless one is in flight. Nothing is sent without https addresses in
    // "updates/releaseQueryUrl" and "updates/releaseWebUrl" (anything else logs a warning).
    Q_INVOKABLE void start();
    // Remembers `version` (normalised) when it is newer than the running version and emits
    // noUpdateAvailable; does nothing otherwise.
    Q_INVOKABLE void dismiss(const QString& version);

  private:
    void handleReply(QNetworkReply* reply);

    QNetworkAccessManager* networkManager;
    bool requestInFlight = false;
    QString releaseWebUrl; // the checked address of the query in flight
    int transferTimeoutMs = 10000;
};
