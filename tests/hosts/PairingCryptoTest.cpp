#include "HostApiTestSupport.h"
#include "NvComputer.h"
#include "PairingClient.h"

#include <gtest/gtest.h>
#include <QProcess>

#include <stdexcept>

namespace {

// The openssl tool's AES-128-ECB of `plaintext` without padding.
QByteArray opensslEncrypt(const QByteArray& plaintext, const QByteArray& key) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-aes-128-ecb"), QStringLiteral("-nopad"),
                   QStringLiteral("-K"), QString::fromLatin1(key.toHex())});
    if (!openssl.waitForStarted()) {
        return {};
    }
    openssl.write(plaintext);
    openssl.closeWriteChannel();
    openssl.waitForFinished(60000);
    return openssl.readAllStandardOutput();
}

QByteArray fromStd(const std::string& text) {
    return QByteArray::fromStdString(text);
}

} // namespace

TEST(PairingCryptoTest, EncryptMatchesOpensslTool) {
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    for (int blocks : {1, 2, 3}) {
        SCOPED_TRACE(blocks);
        const QByteArray plaintext = PairingClient::generateRandomBytes(16 * blocks);
        const QByteArray expected = opensslEncrypt(plaintext, key);
        ASSERT_EQ(expected.size(), 16 * blocks);
        EXPECT_EQ(PairingClient::encrypt(plaintext, key), expected);
    }
    // A trailing partial block stays in the cipher, as no final call is made.
    EXPECT_EQ(PairingClient::encrypt(QByteArray(36, 'x'), key).size(), 32);
    EXPECT_TRUE(PairingClient::encrypt(QByteArray(), key).isEmpty());
    EXPECT_TRUE(PairingClient::encrypt(QByteArray(16, 'x'), QByteArray(15, 'k')).isEmpty());
}

TEST(PairingCryptoTest, RandomBytes) {
    const QByteArray first = PairingClient::generateRandomBytes(16);
    EXPECT_EQ(first.size(), 16);
    EXPECT_NE(first, PairingClient::generateRandomBytes(16));
    EXPECT_TRUE(PairingClient::generateRandomBytes(0).isEmpty());
}

TEST(PairingClientTest, UnreadableIdentityThrows) {
    NvComputer host;
    const auto& identity = twtest::hostApiCertificates().host;
    EXPECT_NO_THROW(PairingClient(&host, fromStd(identity.certificatePem), fromStd(identity.privateKeyPem)));
    const struct {
        QByteArray certificate;
        QByteArray key;
        const char* message;
    } cases[] = {
        {QByteArray("not a certificate"), fromStd(identity.privateKeyPem), "Unable to load certificate"},
        {fromStd(identity.certificatePem), QByteArray(), "Unable to load private key"},
        {fromStd(identity.certificatePem), fromStd(identity.certificatePem), "Unable to load private key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            PairingClient client(&host, c.certificate, c.key);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}
