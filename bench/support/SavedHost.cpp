/*
 * Fills one host record and stores it as the first entry of the "hosts" array through NvComputer's
 * own serialize, so the layout is the program's.
 */
#include "SavedHost.h"

#include "NvComputer.h"

#include <QSettings>
#include <QSslCertificate>

namespace twbench {

bool saveHost(const QString& settingsFile, const twtesthost::HostApiServer& host,
              const twtesthost::HostApiConfig& config, const twtesthost::HostApiCertificates& certificates) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    NvComputer saved;
    saved.uuid = QString::fromStdString(config.uniqueId);
    saved.name = QString::fromStdString(config.hostName);
    saved.manualAddress = NvHostAddress(QString::fromStdString(host.address()), quint16(host.httpPort()));
    saved.serverCert =
        QSslCertificate(QByteArray::fromStdString(certificates.host.certificatePem), QSsl::Pem);
    settings.beginWriteArray(QStringLiteral("hosts"));
    settings.setArrayIndex(0);
    saved.serialize(settings, true);
    settings.endArray();
    // sync writes the file now, so the status below covers the write and another process can read
    // the file afterwards.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace twbench
