#include "NvHTTP.h"

#include "ClientIdentity.h"
#include "NvComputer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QImageReader>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QReadLocker>
#include <QTimer>
#include <QUuid>

namespace {

constexpr auto FIXED_UNIQUE_ID = "0123456789ABCDEF";
constexpr int SERVER_INFO_FAST_TIMEOUT_MS = 2000;
constexpr int REQUEST_TIMEOUT_MS = 5000;
constexpr int LAUNCH_TIMEOUT_MS = 120000;
constexpr int QUIT_TIMEOUT_MS = 30000;

const char* errorName(QNetworkReply::NetworkError error) {
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? name : "UnknownError";
}

} // namespace

NvHTTP::NvHTTP(const NvHostAddress& address, quint16 httpsPort, const QSslCertificate& serverCert,
               bool useClientUniqueId, QNetworkAccessManager* manager)
    : address_(address), networkAccessManager_(manager ? manager : new QNetworkAccessManager(this)),
      serverCert_(serverCert), useClientUniqueId_(useClientUniqueId) {
    httpBaseUrl.setScheme(QStringLiteral("http"));
    httpBaseUrl.setHost(address.address(), QUrl::DecodedMode);
    httpBaseUrl.setPort(address.port());
    httpsBaseUrl.setScheme(QStringLiteral("https"));
    httpsBaseUrl.setHost(address.address(), QUrl::DecodedMode);
    httpsBaseUrl.setPort(httpsPort);
    networkAccessManager_->setProxy(QNetworkProxy::NoProxy);
}

NvHTTP::HostFields NvHTTP::readHostFields(NvComputer* host) {
    QReadLocker locker(&host->lock);
    return {host->activeAddress, host->activeHttpsPort, host->serverCert, !host->isNvidiaServerSoftware};
}

NvHTTP::NvHTTP(const HostFields& fields, QNetworkAccessManager* manager)
    : NvHTTP(fields.address, fields.httpsPort, fields.serverCert, fields.useClientUniqueId, manager) {}

NvHTTP::NvHTTP(NvComputer* host, QNetworkAccessManager* manager) : NvHTTP(readHostFields(host), manager) {}

QNetworkReply* NvHTTP::executeRequest(const QUrl& base, const QString& command, const QString& arguments,
                                      int timeoutMs, HttpLogLevel logLevel, qint64 maxBodyBytes) {
    QUrl url(base);
    url.setPath(QLatin1Char('/') + command);
    QString query = QStringLiteral("uniqueid=%1&uuid=%2")
                        .arg(useClientUniqueId_ ? ClientIdentity::get().getUniqueId()
                                                : QString::fromLatin1(FIXED_UNIQUE_ID),
                             QUuid::createUuid().toString(QUuid::Id128));
    if (!arguments.isEmpty()) {
        query += QLatin1Char('&') + arguments;
    }
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setSslConfiguration(ClientIdentity::get().getSslConfig());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);

    connect(networkAccessManager_, &QNetworkAccessManager::sslErrors, this, &NvHTTP::handleSslErrors);

    if (logLevel >= LOG_VERBOSE) {
        qInfo() << "Executing request:" << url.toString();
    }
    QNetworkReply* reply = networkAccessManager_->get(request);

    QEventLoop loop;
    bool tooLarge = false;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > maxBodyBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    QTimer timer;
    if (timeoutMs > 0) {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
    }
    if (!reply->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    if (!reply->isFinished()) {
        if (logLevel >= LOG_ERRORS) {
            qWarning() << "Aborting timed out request for" << url.toString();
        }
        reply->abort();
    }
    disconnect(networkAccessManager_, &QNetworkAccessManager::sslErrors, this, &NvHTTP::handleSslErrors);

    if (tooLarge) {
        qWarning() << command << "reply passed its cap of" << maxBodyBytes << "bytes and was aborted";
        delete reply;
        throw QtNetworkReplyException(QNetworkReply::UnknownContentError,
                                      QStringLiteral("Host reply too large"));
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError) {
        return reply;
    }
    if (logLevel >= LOG_ERRORS) {
        qWarning() << command << "request failed with error:" << errorName(error);
    }
    if (error == QNetworkReply::SslHandshakeFailedError) {
        delete reply;
        throw GfeHttpResponseException(401, QStringLiteral("Server certificate mismatch"));
    }
    if (error == QNetworkReply::OperationCanceledError) {
        delete reply;
        throw QtNetworkReplyException(QNetworkReply::TimeoutError, QStringLiteral("Request timed out"));
    }
    const QtNetworkReplyException exception(error, reply->errorString());
    delete reply;
    throw exception;
}

QString NvHTTP::openConnectionToString(const QUrl& base, const QString& command, const QString& arguments,
                                       int timeoutMs, HttpLogLevel logLevel) {
    QNetworkReply* reply = executeRequest(base, command, arguments, timeoutMs, logLevel);
    const QString body = QString::fromUtf8(reply->readAll());
    delete reply;
    return body;
}

void NvHTTP::handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
    if (serverCert_.isNull()) {
        return;
    }
    for (const QSslError& error : errors) {
        if (error.certificate() != serverCert_) {
            return;
        }
    }
    reply->ignoreSslErrors(errors);
}

QString NvHTTP::getServerInfo(HttpLogLevel logLevel, bool fastFail) {
    const int timeoutMs = fastFail ? SERVER_INFO_FAST_TIMEOUT_MS : REQUEST_TIMEOUT_MS;
    const QString command = QStringLiteral("serverinfo");

    if (!serverCert_.isNull() && httpsBaseUrl.port() > 0) {
        try {
            const QString info =
                openConnectionToString(httpsBaseUrl, command, QString(), timeoutMs, logLevel);
            verifyResponseStatus(info);
            return info;
        } catch (const GfeHttpResponseException& e) {
            if (e.getStatusCode() != 401) {
                throw;
            }
        }
        const QString info = openConnectionToString(httpBaseUrl, command, QString(), timeoutMs, logLevel);
        verifyResponseStatus(info);
        return info;
    }

    const QString info = openConnectionToString(httpBaseUrl, command, QString(), timeoutMs, logLevel);
    verifyResponseStatus(info);
    const quint16 httpsPort = readXmlText(info, QStringLiteral("HttpsPort")).toUShort();
    httpsBaseUrl.setPort(httpsPort != 0 ? httpsPort : DEFAULT_HTTPS_PORT);
    if (!serverCert_.isNull()) {
        return getServerInfo(logLevel, fastFail);
    }
    return info;
}

QList<NvApp> NvHTTP::getAppList() {
    const QString list = openConnectionToString(httpsBaseUrl, QStringLiteral("applist"), QString(),
                                                REQUEST_TIMEOUT_MS, LOG_ERRORS);
    verifyResponseStatus(list);
    return parseAppList(list);
}

QImage NvHTTP::getBoxArt(int appId) {
    QNetworkReply* reply = executeRequest(httpsBaseUrl, QStringLiteral("appasset"),
                                          QStringLiteral("appid=%1&AssetType=2&AssetIdx=0").arg(appId),
                                          REQUEST_TIMEOUT_MS, LOG_VERBOSE, MAX_ASSET_REPLY_BYTES);
    QImageReader reader(reply);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    delete reply;
    return image;
}

QString NvHTTP::launchArguments(bool isNvidiaHost, int appId, const STREAM_SETTINGS* settings, bool sops,
                                bool localAudio, int gamepadMask, bool persistGamepads) {
    const int fps = (settings->fps > 60 && isNvidiaHost) ? 0 : settings->fps;
    const QByteArray key(reinterpret_cast<const char*>(settings->sessionAesKey),
                         sizeof(settings->sessionAesKey));
    const auto* iv = settings->sessionAesIv;
    const qint32 keyId =
        qint32(quint32(iv[0]) << 24 | quint32(iv[1]) << 16 | quint32(iv[2]) << 8 | quint32(iv[3]));
    const int channelMask = (settings->audioConfiguration >> 16) & 0xFFFF;
    const int channelCount = (settings->audioConfiguration >> 8) & 0xFF;

    QString arguments = QStringLiteral("appid=%1").arg(appId);
    arguments += QStringLiteral("&mode=%1x%2x%3").arg(settings->width).arg(settings->height).arg(fps);
    arguments += QStringLiteral("&additionalStates=1&sops=%1").arg(int(sops));
    arguments += QStringLiteral("&rikey=") + QString::fromLatin1(key.toHex());
    arguments += QStringLiteral("&rikeyid=%1").arg(keyId);
    if (settings->videoFormats & VFMT_MASK_10BIT) {
        arguments += QStringLiteral("&hdrMode=1&clientHdrCapVersion=0&clientHdrCapSupportedFlagsInUint32=0"
                                    "&clientHdrCapMetaDataId=NV_STATIC_METADATA_TYPE_1"
                                    "&clientHdrCapDisplayData=0x0x0x0x0x0x0x0x0x0x0");
    }
    arguments += QStringLiteral("&localAudioPlayMode=%1").arg(int(localAudio));
    arguments += QStringLiteral("&surroundAudioInfo=%1").arg((channelMask << 16) + channelCount);
    arguments += QStringLiteral("&remoteControllersBitmap=%1").arg(gamepadMask);
    arguments += QStringLiteral("&gcmap=%1").arg(gamepadMask);
    arguments += QStringLiteral("&gcpersist=%1").arg(int(persistGamepads));
    arguments += QString::fromLatin1(ScGetLaunchUrlQuerySuffix());
    return arguments;
}

QString NvHTTP::startApp(const QString& verb, bool isNvidiaHost, int appId, const STREAM_SETTINGS* settings,
                         bool sops, bool localAudio, int gamepadMask, bool persistGamepads) {
    const QString response = openConnectionToString(
        httpsBaseUrl, verb,
        launchArguments(isNvidiaHost, appId, settings, sops, localAudio, gamepadMask, persistGamepads),
        LAUNCH_TIMEOUT_MS, LOG_VERBOSE);
    qInfo() << "Launch response:" << response;
    verifyResponseStatus(response);
    return readXmlText(response, QStringLiteral("sessionUrl0"));
}

void NvHTTP::quitApp() {
    const QString response = openConnectionToString(httpsBaseUrl, QStringLiteral("cancel"), QString(),
                                                    QUIT_TIMEOUT_MS, LOG_VERBOSE);
    qInfo() << "Quit response:" << response;
    verifyResponseStatus(response);
    if (getCurrentGame(getServerInfo(LOG_ERRORS, false)) != 0) {
        throw GfeHttpResponseException(599, QString());
    }
}
