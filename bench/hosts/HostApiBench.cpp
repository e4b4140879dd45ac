// The round trip of a serverinfo request through NvHTTP (plain HTTP, and HTTPS with the client
// certificate and the pinned host certificate) beside a bare QNetworkAccessManager loop with the same
// request settings, against the test host on loopback. The difference is the executor's own work:
// query and uuid, the local loop, the status check and the port read.
#include "ClientIdentity.h"
#include "HostApiServer.h"
#include "NvHTTP.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

// Drops Qt's log messages, so that printing them neither costs time nor mixes with the results.
void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

// The process as start-up prepares it, once: the application, a temporary settings store and HOME, the
// client identity, and one test host.
struct BenchEnvironment {
    // The members, the application among them, already exist when this body runs. The folders,
    // settings format, settings path and names are redirected before the identity is asked for,
    // because a default QSettings derives its file from them.
    BenchEnvironment() {
        qputenv("HOME", QFile::encodeName(root.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           root.filePath(QStringLiteral("settings")));
        qInstallMessageHandler(quietHandler);
        QCoreApplication::setOrganizationName(QStringLiteral("Tidewatch Game Streaming Project"));
        QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));
        // Called here so that whatever the first call has to set up is done before a timed loop
        // starts.
        ClientIdentity::get();
        twtesthost::HostApiConfig config;
        config.address = "127.0.0.91";
        host = std::make_unique<twtesthost::HostApiServer>(certificates, config);
        pin = QSslCertificate(QByteArray::fromStdString(certificates.host.certificatePem), QSsl::Pem);
    }

    // The order counts: argc and argv come before the application that refers to them, and the
    // host is destroyed before the certificates and the application. The temporary folder goes
    // last.
    QTemporaryDir root;
    int argc = 1;
    char name[16] = "tw_bench_hosts";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    twtesthost::HostApiCertificates certificates = twtesthost::makeHostApiCertificates();
    std::unique_ptr<twtesthost::HostApiServer> host;
    QSslCertificate pin;
};

BenchEnvironment& environment() {
    static BenchEnvironment instance;
    return instance;
}

NvHostAddress hostAddress() {
    return NvHostAddress(QString::fromStdString(environment().host->address()),
                         quint16(environment().host->httpPort()));
}

// The HTTP and HTTPS runs differ only in the certificate passed in: a null one for HTTP, the
// host's own for HTTPS. One NvHTTP serves all iterations, so constructing it is not timed.
void runOurs(benchmark::State& state, bool https) {
    BenchEnvironment& env = environment();
    NvHTTP http(hostAddress(), quint16(env.host->httpsPort()), https ? env.pin : QSslCertificate(), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(http.getServerInfo(NvHTTP::LOG_NONE, false));
    }
}

// The same GET with the same request settings, straight through a manager.
void runBare(benchmark::State& state, bool https) {
    BenchEnvironment& env = environment();
    QNetworkAccessManager manager;
    // Keeps a proxy configured on the machine out of the loopback round trip.
    manager.setProxy(QNetworkProxy::NoProxy);
    const QSslCertificate pin = env.pin;
    QObject::connect(&manager, &QNetworkAccessManager::sslErrors,
                     [pin](QNetworkReply* reply, const QList<QSslError>& errors) {
                         // Errors are ignored only if each one concerns the pinned certificate. A
                         // single error about another certificate, or about none, returns early
                         // and lets the request fail. The call has to happen inside this handler,
                         // while the handshake waits for the answer.
                         for (const QSslError& error : errors) {
                             if (error.certificate() != pin) {
                                 return;
                             }
                         }
                         reply->ignoreSslErrors(errors);
                     });
    QUrl url;
    url.setScheme(https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QString::fromStdString(env.host->address()));
    url.setPort(https ? env.host->httpsPort() : env.host->httpPort());
    url.setPath(QStringLiteral("/serverinfo"));
    url.setQuery(QStringLiteral("uniqueid=%1&uuid=00000000000000000000000000000000")
                     .arg(ClientIdentity::get().getUniqueId()));
    // The request is built once and reused, so the loop times sending it and reading the reply,
    // not composing the URL.
    QNetworkRequest request(url);
    request.setSslConfiguration(ClientIdentity::get().getSslConfig());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // An expiry of 0 seconds asks the manager not to keep idle connections, so an iteration also
    // pays for connecting, and under HTTPS for the TLS handshake.
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
    for (auto _ : state) {
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished will not emit finished again, and a loop entered then
        // would never quit.
        if (!reply->isFinished()) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (reply->error() != QNetworkReply::NoError) {
            state.SkipWithError("bare request failed");
        }
        benchmark::DoNotOptimize(QString::fromUtf8(reply->readAll()));
        // The caller owns the reply. Deleting it directly is possible because the local loop has
        // returned and none of the reply's signals is being handled.
        delete reply;
    }
}

void ServerInfoHttp_Ours(benchmark::State& state) {
    runOurs(state, false);
}
void ServerInfoHttp_Bare(benchmark::State& state) {
    runBare(state, false);
}
void ServerInfoHttps_Ours(benchmark::State& state) {
    runOurs(state, true);
}
void ServerInfoHttps_Bare(benchmark::State& state) {
    runBare(state, true);
}

} // namespace

// Most of a round trip is spent waiting on the socket, which CPU time would miss, so wall-clock
// time is used.
BENCHMARK(ServerInfoHttp_Ours)->Name("ServerInfoHttp/Ours")->UseRealTime();
BENCHMARK(ServerInfoHttp_Bare)->Name("ServerInfoHttp/BareQNetworkAccessManager")->UseRealTime();
BENCHMARK(ServerInfoHttps_Ours)->Name("ServerInfoHttps/Ours")->UseRealTime();
BENCHMARK(ServerInfoHttps_Bare)->Name("ServerInfoHttps/BareQNetworkAccessManager")->UseRealTime();
