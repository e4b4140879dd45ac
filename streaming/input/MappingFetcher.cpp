/*
 * Asks the configured host for the controller mapping database and stores a newer body in the
 * cache file. databaseUrl turns the setting into a URL, start sends a conditional GET, and the
 * access manager's finished signal carries the result to handleMappingListFetched. The progress
 * handler and the finished handler share a property on the reply that marks a body cut off for its
 * size. The access manager pointer doubles as state: the first reply sets it to null, and start
 * then returns at once.
 */
#include "MappingFetcher.h"

#include "AppPaths.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QtDebug>
#include <QUrl>

namespace {

constexpr char DATABASE_FILE[] = "gamecontrollerdb.txt";
constexpr char HOST_KEY[] = "gamepadmappinghost";
constexpr char DATABASE_PATH[] = "/SDL_GameControllerDB/gamecontrollerdb.txt";
constexpr char TOO_LARGE_PROPERTY[] = "twTooLarge";

// The database URL on the configured host; invalid when no usable host is set.
QUrl databaseUrl() {
    const QString host = QSettings().value(HOST_KEY).toString();
    if (host.isEmpty()) {
        return {};
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // The setting is parsed as a whole authority, so "name:port" works. Text with a user name or
    // password in it parses too, which is why userInfo is checked below.
    url.setAuthority(host, QUrl::StrictMode);
    url.setPath(QLatin1String(DATABASE_PATH));
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        qWarning() << "Ignoring the invalid gamepad mapping host" << host;
        return {};
    }
    return url;
}

const char* networkErrorName(QNetworkReply::NetworkError error) {
    // valueToKey gives null for a value the enum does not list, so the log needs a fallback name.
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name != nullptr ? name : "UnknownNetworkError";
}

} // namespace

MappingFetcher::MappingFetcher(QObject* parent) : QObject(parent), nam(new QNetworkAccessManager(this)) {
    nam->setStrictTransportSecurityEnabled(true);
    // Redirects are followed, but not from https down to http.
    nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(nam, &QNetworkAccessManager::finished, this, &MappingFetcher::handleMappingListFetched);
}

void MappingFetcher::start() {
    if (nam == nullptr) {
        return;
    }
    const QUrl url = databaseUrl();
    if (!url.isValid()) {
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);

    const QFileInfo cached = AppPaths::getCacheFileInfo(DATABASE_FILE);
    if (cached.exists()) {
        const QDateTime modified = cached.lastModified().toUTC();
        // An empty or future-dated file must not set the condition: a 304 answer would leave that
        // file in place.
        if (cached.size() > 0 && modified <= QDateTime::currentDateTimeUtc()) {
            request.setHeader(QNetworkRequest::IfModifiedSinceHeader, modified);
        } else {
            AppPaths::deleteCacheFile(DATABASE_FILE);
        }
    }

    QNetworkReply* reply = nam->get(request);
    // A misbehaving server must not fill the memory: the body is abandoned once it passes the cap.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // total is -1 while the length is unknown, so then the received count alone decides. A
        // body of exactly 8388608 bytes still passes.
        if ((received > MAX_DATABASE_BYTES || total > MAX_DATABASE_BYTES) &&
            !reply->property(TOO_LARGE_PROPERTY).toBool()) {
            // The mark must be set before abort, because abort leads to the finished handler,
            // which reads it. It also keeps later progress signals from aborting again.
            reply->setProperty(TOO_LARGE_PROPERTY, true);
            reply->abort();
        }
    });
}

void MappingFetcher::handleMappingListFetched(QNetworkReply* reply) {
    // One request per process run.
    nam->deleteLater();
    nam = nullptr;
    reply->deleteLater();

    // Tested before error(), since an aborted reply also carries an error and would be logged as
    // an ordinary network failure.
    if (reply->property(TOO_LARGE_PROPERTY).toBool()) {
        qWarning() << "Failed to download updated gamepad mappings: the reply passed" << MAX_DATABASE_BYTES
                   << "bytes";
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "Failed to download updated gamepad mappings:" << networkErrorName(reply->error());
        return;
    }

    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 304) {
        qInfo() << "Gamepad mappings are up to date";
        return;
    }
    const QByteArray body = reply->readAll();
    // An empty body is not written, so it cannot replace a usable cached copy.
    if (!body.isEmpty()) {
        AppPaths::writeCacheFile(DATABASE_FILE, body);
    }
    qInfo() << "Downloaded updated gamepad mappings";
}
