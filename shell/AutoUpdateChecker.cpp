/*
 * Fetches a release description over https and turns it into one of two signals. start checks both
 * configured addresses and sends the query; handleReply runs when it finishes, picks a tag and
 * compares it with the dismissed version kept in the settings. A query that fails, or a reply that
 * is no JSON object, ends without a signal.
 */
#include "AutoUpdateChecker.h"

#include "ReleaseSelection.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QtDebug>
#include <QUrl>

namespace {

constexpr char DISMISSED_KEY[] = "updates/dismissedClientVersion";
constexpr char QUERY_URL_KEY[] = "updates/releaseQueryUrl";
constexpr char WEB_URL_KEY[] = "updates/releaseWebUrl";
// Marks a reply that start aborted for its size, so handleReply can tell this from other failures.
constexpr char TOO_LARGE_PROPERTY[] = "twTooLarge";

// The https address stored under `key`; invalid (with a warning) for anything else, silently when unset.
QUrl httpsAddress(const char* key) {
    const QString text = QSettings().value(QLatin1String(key)).toString();
    if (text.isEmpty()) {
        return {};
    }
    const QUrl url(text, QUrl::StrictMode);
    // The scheme alone is not enough: an address without a host is turned down too.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        qWarning() << "Ignoring the release address" << key << "that is not an https address:" << text;
        return {};
    }
    return url;
}

} // namespace

AutoUpdateChecker::AutoUpdateChecker(QObject* parent)
    : QObject(parent), networkManager(new QNetworkAccessManager(this)) {}

void AutoUpdateChecker::start() {
    // Also protects releaseWebUrl, which the running query still needs when its reply arrives.
    if (requestInFlight) {
        return;
    }
    const QUrl queryUrl = httpsAddress(QUERY_URL_KEY);
    const QUrl webUrl = httpsAddress(WEB_URL_KEY);
    if (!queryUrl.isValid() || !webUrl.isValid()) {
        return;
    }
    releaseWebUrl = webUrl.toString();

    QNetworkRequest request(queryUrl);
    request.setRawHeader("User-Agent", "Pebblecast/" + QCoreApplication::applicationVersion().toUtf8());
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(transferTimeoutMs);

    requestInFlight = true;
    QNetworkReply* reply = networkManager->get(request);
    // A misbehaving server must not fill the memory: the body is abandoned once it passes the cap.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // `total` is -1 while the length is unknown, so the received count has to be checked too.
        // The mark is set before abort, because abort makes the reply emit finished, which leads
        // to handleReply.
        if ((received > MAX_REPLY_BYTES || total > MAX_REPLY_BYTES) &&
            !reply->property(TOO_LARGE_PROPERTY).toBool()) {
            reply->setProperty(TOO_LARGE_PROPERTY, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleReply(reply); });
}

void AutoUpdateChecker::handleReply(QNetworkReply* reply) {
    // Cleared before the early returns, so a failed query never blocks the next start. The reply
    // is deleted later because its own signal is still being delivered.
    requestInFlight = false;
    reply->deleteLater();

    // Comes before the error check, since an aborted reply also reports an error and would end
    // silently.
    if (reply->property(TOO_LARGE_PROPERTY).toBool()) {
        qWarning() << "Abandoned the release reply: it passed" << MAX_REPLY_BYTES << "bytes";
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (!document.isObject()) {
        return;
    }

    const QString tag =
        ReleaseSelection::selectRelease(document.object(), QCoreApplication::applicationVersion());
    const QVersionNumber dismissed =
        ReleaseSelection::parseVersion(QSettings().value(QLatin1String(DISMISSED_KEY)).toString());
    // With 1.4.0 dismissed, a tag v1.4.0 or v1.3.9 is not offered but v1.4.1 is. A null dismissed
    // version holds nothing back.
    if (tag.isEmpty() || (!dismissed.isNull() &&
                          QVersionNumber::compare(ReleaseSelection::parseVersion(tag), dismissed) <= 0)) {
        emit noUpdateAvailable();
        return;
    }
    // The tag loses its first character: v1.4.1 is announced as 1.4.1, while the page address is
    // built from the whole tag.
    emit updateAvailable(tag.mid(1), ReleaseSelection::releasePageAddress(releaseWebUrl, tag));
}

void AutoUpdateChecker::dismiss(const QString& version) {
    if (!ReleaseSelection::isNewerThanRunning(version, QCoreApplication::applicationVersion())) {
        return;
    }
    QSettings().setValue(QLatin1String(DISMISSED_KEY), ReleaseSelection::parseVersion(version).toString());
    emit noUpdateAvailable();
}
