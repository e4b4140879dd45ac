#pragma once

// Downloads a newer gamepad mapping database into the cache once per process run, over HTTPS from the
// host named by the setting "gamepadmappinghost" ("name" or "name:port"). Without that setting nothing is
// fetched and the cached or built-in copy serves. GUI thread only.
#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;

class MappingFetcher : public QObject {
    Q_OBJECT

  public:
    // A reply body beyond this is abandoned and nothing is written.
    static constexpr qint64 MAX_DATABASE_BYTES = 8 * 1024 * 1024;

    explicit MappingFetcher(QObject* parent = nullptr);

    // Sends the one request, conditional on the cached copy's time; an empty or future-dated cached copy
    // is deleted instead. Does nothing once a reply has arrived or without a configured host.
    void start();

  private slots:
    void handleMappingListFetched(QNetworkReply* reply);

  private:
    QNetworkAccessManager* nam;
};
