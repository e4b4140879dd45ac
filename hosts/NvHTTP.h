#pragma once
// Client of a host's control API: plain HTTP for what needs no pairing, HTTPS with the client
// certificate and a pinned host certificate for the rest. Every request is synchronous: the calling
// thread waits in a local event loop (so it must be able to run Qt events) and gets the answer or a
// GfeHttpResponseException / QtNetworkReplyException. One object is used by one thread at a time.

#include "HostExceptions.h"
#include "NvAddress.h"
#include "NvApp.h"
#include "NvDisplayMode.h"

#include <QImage>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QUrl>

#include "StreamCore.h"

class NvComputer;

class NvHTTP : public QObject {
    Q_OBJECT

  public:
    enum HttpLogLevel {
        LOG_NONE = 0,
        LOG_ERRORS = 1,  // time-outs and failures
        LOG_VERBOSE = 2, // also every request URL
    };

    static constexpr quint16 DEFAULT_HTTP_PORT = 47989;
    static constexpr quint16 DEFAULT_HTTPS_PORT = 47984;
    // Body caps: a host's answer past them is aborted as "Host reply too large".
    static constexpr qint64 MAX_XML_REPLY_BYTES = 4 * 1024 * 1024;
    static constexpr qint64 MAX_ASSET_REPLY_BYTES = 16 * 1024 * 1024;

    // `httpsPort` 0 means not yet known (getServerInfo learns it); a null `serverCert` trusts no HTTPS
    // peer. A given manager must belong to the calling thread; otherwise one is made with this parent.
    NvHTTP(const NvHostAddress& address, quint16 httpsPort, const QSslCertificate& serverCert,
           bool useClientUniqueId, QNetworkAccessManager* manager = nullptr);
    // For a host record: its active address, HTTPS port and pinned certificate, and the client's unique
    // id unless the host runs NVIDIA's software. Copies them under the record's read lock, so the caller
    // must not hold the record's lock.
    explicit NvHTTP(NvComputer* host, QNetworkAccessManager* manager = nullptr);

    QUrl httpBaseUrl;
    QUrl httpsBaseUrl;

    NvHostAddress address() const { return address_; }
    quint16 httpPort() const { return quint16(httpBaseUrl.port()); }
    QSslCertificate serverCert() const { return serverCert_; }
    void setServerCert(const QSslCertificate& certificate) { serverCert_ = certificate; }
    void setUseClientUniqueId(bool use) { useClientUniqueId_ = use; }

    // GET base/command?uniqueid=…&uuid=…[&arguments] and wait up to `timeoutMs` (0: no limit). Returns
    // the finished reply, which the caller deletes. A body past `maxBodyBytes` aborts the request.
    QNetworkReply* executeRequest(const QUrl& base, const QString& command, const QString& arguments,
                                  int timeoutMs, HttpLogLevel logLevel,
                                  qint64 maxBodyBytes = MAX_XML_REPLY_BYTES);
    // executeRequest, with the body decoded as UTF-8.
    QString openConnectionToString(const QUrl& base, const QString& command, const QString& arguments,
                                   int timeoutMs, HttpLogLevel logLevel);

    // The serverinfo answer, over HTTPS when paired and the port is known (HTTP again on a 401),
    // otherwise over HTTP first, learning "HttpsPort". 2000 ms with fastFail, else 5000 ms.
    QString getServerInfo(HttpLogLevel logLevel, bool fastFail = false);
    QList<NvApp> getAppList();
    // The app's box art; a null image when the answer is no image.
    QImage getBoxArt(int appId);
    // Launches ("launch") or resumes ("resume") an app; returns "sessionUrl0" (null when absent).
    QString startApp(const QString& verb, bool isNvidiaHost, int appId, const STREAM_SETTINGS* settings,
                     bool sops, bool localAudio, int gamepadMask, bool persistGamepads);
    // Quits the running app; throws 599 when the host still runs it afterwards.
    void quitApp();

    // The launch arguments of startApp, in their order, ending in the core's launch-URL suffix.
    static QString launchArguments(bool isNvidiaHost, int appId, const STREAM_SETTINGS* settings, bool sops,
                                   bool localAudio, int gamepadMask, bool persistGamepads);

    static QString readXmlText(const QString& xml, const QString& name);
    static QByteArray readXmlHex(const QString& xml, const QString& name);
    static void verifyResponseStatus(const QString& xml);
    static int getCurrentGame(const QString& xml);
    static QList<NvDisplayMode> getDisplayModeList(const QString& xml);
    static QList<int> parseQuad(const QString& text);
    // The entries of an applist answer; std::runtime_error "Invalid applist XML" for an entry without
    // an id or a title.
    static QList<NvApp> parseAppList(const QString& xml);

  private slots:
    // Ignores the TLS errors of a reply only when every error's certificate is the pinned one.
    void handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

  private:
    struct HostFields {
        NvHostAddress address;
        quint16 httpsPort;
        QSslCertificate serverCert;
        bool useClientUniqueId;
    };
    static HostFields readHostFields(NvComputer* host);
    NvHTTP(const HostFields& fields, QNetworkAccessManager* manager);

    NvHostAddress address_;
    QNetworkAccessManager* networkAccessManager_;
    QSslCertificate serverCert_;
    bool useClientUniqueId_;
};
