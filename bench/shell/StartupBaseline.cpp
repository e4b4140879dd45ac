// The start-up benchmark's baseline: a bare Qt GUI application on the same platform plugin that makes
// the two requests the list action makes for a paired host (serverinfo, then applist, over HTTPS with
// the client certificate) and prints the first app's name. Run in the folder of the program's portable
// settings, so that it uses the same client identity. Arguments: host address, HTTPS port.
#include "ClientIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSettings>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

// The reply's body; empty on an error.
QByteArray get(QNetworkAccessManager& manager, const QUrl& url) {
    QNetworkRequest request(url);
    request.setSslConfiguration(ClientIdentity::get().getSslConfig());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply* reply = manager.get(request);
    // The host's certificate is pinned by the program; the baseline accepts it as the test host's.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return body;
}

} // namespace

int main(int argc, char* argv[]) {
    qInstallMessageHandler(quietHandler);
    QCoreApplication::setOrganizationName(QStringLiteral("Tidewatch Game Streaming Project"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir::currentPath());
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        return 2;
    }
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(arguments.at(1));
    url.setPort(arguments.at(2).toInt());
    url.setQuery(QStringLiteral("uniqueid=%1&uuid=00000000000000000000000000000000")
                     .arg(ClientIdentity::get().getUniqueId()));
    url.setPath(QStringLiteral("/serverinfo"));
    if (get(manager, url).isEmpty()) {
        return 1;
    }
    url.setPath(QStringLiteral("/applist"));
    QXmlStreamReader xml(get(manager, url));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("AppTitle")) {
            std::printf("%s\n", xml.readElementText().toLocal8Bit().constData());
            std::fflush(stdout);
            return 0;
        }
    }
    return 1;
}
