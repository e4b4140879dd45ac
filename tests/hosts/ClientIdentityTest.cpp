// The client identity over a temporary settings file of its own, checked with the openssl tool.
#include "ClientIdentity.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

using twtest::QtLogCapture;

namespace {

struct ToolResult {
    int exitCode = -1;
    QString output;
};

// Runs the openssl tool with `arguments`; "%1" in them becomes a file holding `input`.
ToolResult openssl(const QTemporaryDir& dir, QStringList arguments, const QByteArray& input) {
    const QString path = dir.filePath(QStringLiteral("input.pem"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size()) {
        return {};
    }
    file.close();
    for (QString& argument : arguments) {
        argument.replace(QStringLiteral("%1"), path);
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000)) {
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

bool failingProtect(const QString&, QString& stored, QString* error) {
    stored.clear();
    if (error) {
        *error = QStringLiteral("CryptProtectData 失败：test");
    }
    return false;
}

class ClientIdentityTest : public ::testing::Test {
  protected:
    void SetUp() override { QtLogCapture::clear(); }

    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("identity.ini")), QSettings::IniFormat};
};

} // namespace

TEST_F(ClientIdentityTest, EmptyStoreGeneratesOneIdentityThatOpensslAccepts) {
    ClientIdentity identity;
    identity.load(settings);

    EXPECT_EQ(QtLogCapture::count(QStringLiteral("No existing credentials found")), 1);
    EXPECT_EQ(QtLogCapture::count(QStringLiteral("Wrote new identity credentials to settings")), 1);
    EXPECT_EQ(QtLogCapture::count(QStringLiteral("Qt Warning")), 0) << QtLogCapture::text().toStdString();
    EXPECT_EQ(settings.value("certificate").toByteArray(), identity.getCertificate());
    EXPECT_TRUE(settings.value("key").toString().startsWith(QStringLiteral("dpapi:v1:")));
    EXPECT_FALSE(settings.value("key").toString().contains(QStringLiteral("PRIVATE KEY")));
    EXPECT_EQ(settings.value("uniqueid").toString(), identity.getUniqueId());
    EXPECT_TRUE(identity.getPrivateKey().startsWith("-----BEGIN PRIVATE KEY-----"));

    const ToolResult text = openssl(dir, {"x509", "-noout", "-text", "-in", "%1"}, identity.getCertificate());
    ASSERT_EQ(text.exitCode, 0) << text.output.toStdString();
    for (const char* expected :
         {"Version: 3 (0x2)", "Serial Number: 0 (0x0)", "Issuer: CN = NVIDIA GameStream Client",
          "Subject: CN = NVIDIA GameStream Client", "Signature Algorithm: sha256WithRSAEncryption",
          "Public-Key: (2048 bit)"}) {
        EXPECT_TRUE(text.output.contains(QLatin1String(expected))) << expected << "\n"
                                                                   << text.output.toStdString();
    }
    EXPECT_FALSE(text.output.contains(QStringLiteral("X509v3 extensions")));

    const QSslCertificate certificate = identity.getSslCertificate();
    EXPECT_EQ(certificate.effectiveDate().secsTo(certificate.expiryDate()), 630720000);
    EXPECT_LE(qAbs(certificate.effectiveDate().secsTo(QDateTime::currentDateTimeUtc())), 120);

    const ToolResult verify = openssl(dir, {"verify", "-CAfile", "%1", "%1"}, identity.getCertificate());
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
    EXPECT_TRUE(verify.output.contains(QStringLiteral(": OK"))) << verify.output.toStdString();
    const ToolResult key = openssl(dir, {"pkey", "-check", "-noout", "-in", "%1"}, identity.getPrivateKey());
    EXPECT_EQ(key.exitCode, 0) << key.output.toStdString();
    EXPECT_TRUE(key.output.contains(QStringLiteral("Key is valid"))) << key.output.toStdString();

    EXPECT_FALSE(identity.getSslKey().isNull());
    const QSslConfiguration config = identity.getSslConfig();
    EXPECT_EQ(config.localCertificate(), certificate);
    EXPECT_EQ(config.privateKey(), identity.getSslKey());
}

TEST_F(ClientIdentityTest, SecondLoadReadsTheStoredIdentity) {
    ClientIdentity first;
    first.load(settings);
    QtLogCapture::clear();

    ClientIdentity second;
    second.load(settings);
    EXPECT_TRUE(QtLogCapture::contains(
        QStringLiteral("Loaded unique ID from settings: \"%1\"").arg(first.getUniqueId())))
        << QtLogCapture::text().toStdString();
    EXPECT_FALSE(QtLogCapture::contains(QStringLiteral("Wrote new identity")));
    EXPECT_EQ(second.getUniqueId(), first.getUniqueId());
    EXPECT_EQ(second.getCertificate(), first.getCertificate());
    EXPECT_EQ(second.getPrivateKey(), first.getPrivateKey());
}

TEST_F(ClientIdentityTest, DamagedCertificateGivesANewIdentityAndKeepsTheId) {
    ClientIdentity first;
    first.load(settings);
    settings.setValue("certificate", QByteArray("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n"));
    QtLogCapture::clear();

    ClientIdentity second;
    second.load(settings);
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Certificate is unreadable")));
    EXPECT_NE(second.getCertificate(), first.getCertificate());
    EXPECT_EQ(settings.value("certificate").toByteArray(), second.getCertificate());
    EXPECT_EQ(second.getUniqueId(), first.getUniqueId());
}

TEST_F(ClientIdentityTest, PlainStoredKeyIsWrittenBackProtected) {
    ClientIdentity first;
    first.load(settings);
    settings.setValue("key", first.getPrivateKey());

    ClientIdentity second;
    second.load(settings);
    EXPECT_TRUE(settings.value("key").toString().startsWith(QStringLiteral("dpapi:v1:")));
    EXPECT_EQ(second.getPrivateKey(), first.getPrivateKey());
    EXPECT_EQ(second.getCertificate(), first.getCertificate());
}

TEST_F(ClientIdentityTest, FailingProtectionStoresNoKey) {
    ClientIdentity identity(failingProtect);
    identity.load(settings);
    EXPECT_FALSE(settings.contains("key"));
    EXPECT_FALSE(settings.contains("certificate"));
    EXPECT_TRUE(settings.contains("uniqueid"));
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("paired again"))) << QtLogCapture::text().toStdString();
    EXPECT_FALSE(identity.getSslKey().isNull());
    EXPECT_FALSE(identity.getSslCertificate().isNull());

    // An older plain key that cannot be protected stays as it was.
    ClientIdentity stored;
    stored.load(settings);
    settings.setValue("key", stored.getPrivateKey());
    ClientIdentity unprotectable(failingProtect);
    QtLogCapture::clear();
    unprotectable.load(settings);
    EXPECT_EQ(settings.value("key").toByteArray(), stored.getPrivateKey());
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("stays unprotected")))
        << QtLogCapture::text().toStdString();
}

TEST(ClientIdentityUniqueIdTest, FormatsLittleEndianWithoutLeadingZeros) {
    const unsigned char shortBytes[8] = {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x00, 0x00};
    EXPECT_EQ(ClientIdentity::formatUniqueId(shortBytes), QStringLiteral("456789abcdef"));
    const unsigned char fullBytes[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    EXPECT_EQ(ClientIdentity::formatUniqueId(fullBytes), QStringLiteral("fedcba9876543210"));
    const unsigned char zero[8] = {};
    EXPECT_EQ(ClientIdentity::formatUniqueId(zero), QStringLiteral("0"));
}
