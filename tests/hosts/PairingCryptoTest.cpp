/*
 * Compares the client's AES-128-ECB encryption and the test host's pairing arithmetic with the
 * openssl command-line tool, byte for byte. Small helpers run the tool, turn its answers into
 * expected values and convert between QByteArray and std::string, as the client works with the
 * first and the host functions with the second. Inputs are mostly fresh random bytes, so nothing
 * depends on one recorded sample. Two further tests cover the random source and the client's
 * refusal to start with an unreadable certificate or key.
 */
#include "HostApiTestSupport.h"
#include "NvComputer.h"
#include "PairingClient.h"

#include "HostPairingCrypto.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// The openssl tool's AES-128-ECB of `plaintext` without padding.
QByteArray opensslEncrypt(const QByteArray& plaintext, const QByteArray& key) {
    // With -nopad the tool takes whole 16-byte blocks only, so callers must pad beforehand. The -K
    // option expects the key as hex digits.
    return twtest::runOpenssl({QStringLiteral("enc"), QStringLiteral("-aes-128-ecb"),
                               QStringLiteral("-nopad"), QStringLiteral("-K"),
                               QString::fromLatin1(key.toHex())},
                              plaintext);
}

QByteArray fromStd(const std::string& text) {
    // The length is carried along, so zero bytes inside binary data survive the conversion in both
    // directions.
    return QByteArray::fromStdString(text);
}

std::string toStd(const QByteArray& bytes) {
    return bytes.toStdString();
}

// The openssl tool's digest of `data`: "-sha1" or "-sha256".
QByteArray opensslDigest(const QString& algorithm, const QByteArray& data) {
    return twtest::runOpenssl({QStringLiteral("dgst"), algorithm, QStringLiteral("-binary")}, data);
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // A failed write marks the test as failed but still returns the path. The file closes when
    // this function returns, which flushes the bytes before the tool opens it.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
    }
    return path;
}

} // namespace

TEST(PairingCryptoTest, EncryptMatchesOpensslTool) {
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    for (int blocks : {1, 2, 3}) {
        SCOPED_TRACE(blocks);
        const QByteArray plaintext = PairingClient::generateRandomBytes(16 * blocks);
        const QByteArray expected = opensslEncrypt(plaintext, key);
        // This stops the test if the tool gave nothing, since two empty results would otherwise
        // compare as equal.
        ASSERT_EQ(expected.size(), 16 * blocks);
        EXPECT_EQ(PairingClient::encrypt(plaintext, key), expected);
    }
    // A trailing partial block stays in the cipher, as no final call is made.
    EXPECT_EQ(PairingClient::encrypt(QByteArray(36, 'x'), key).size(), 32);
    // Empty input gives empty output. A 15-byte key, one short of AES-128, also gives an empty
    // result and not an exception.
    EXPECT_TRUE(PairingClient::encrypt(QByteArray(), key).isEmpty());
    EXPECT_TRUE(PairingClient::encrypt(QByteArray(16, 'x'), QByteArray(15, 'k')).isEmpty());
}

TEST(PairingCryptoTest, RandomBytes) {
    const QByteArray first = PairingClient::generateRandomBytes(16);
    EXPECT_EQ(first.size(), 16);
    // Two honest draws of 16 bytes coincide with a chance of 1 in 2^128, so a match means the
    // generator repeats itself.
    EXPECT_NE(first, PairingClient::generateRandomBytes(16));
    EXPECT_TRUE(PairingClient::generateRandomBytes(0).isEmpty());
}

TEST(PairingClientTest, UnreadableIdentityThrows) {
    NvComputer host;
    const auto& identity = twtest::hostApiCertificates().host;
    // The matching pair must load first; a throw in the table below then comes from the one part
    // that was swapped.
    EXPECT_NO_THROW(PairingClient(&host, fromStd(identity.certificatePem), fromStd(identity.privateKeyPem)));
    // The last row passes a certificate where the key belongs: well-formed PEM, but of the wrong
    // kind, and reported just like an empty key.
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

// The test host's own pairing arithmetic against the openssl tool, apart from the client's, so that
// both ends cannot share one misreading.
TEST(HostPairingCryptoTest, KeyChallengeAnswerAndSignatureMatchOpensslTool) {
    using namespace twtesthost;
    const QByteArray salt = PairingClient::generateRandomBytes(16);
    const QByteArray clientChallenge = PairingClient::generateRandomBytes(16);
    const QByteArray serverSecret = PairingClient::generateRandomBytes(16);
    const QByteArray serverChallenge = PairingClient::generateRandomBytes(16);
    const auto& identity = twtest::hostApiCertificates().host;
    // The signature inside the host's certificate is an input to the challenge answer. Its 256
    // bytes are those of a 2048-bit RSA key.
    const QByteArray hostSignature = fromStd(certificateSignature(identity.certificatePem));
    ASSERT_EQ(hostSignature.size(), 256);

    const struct {
        const char* appVersion;
        PairingHash hash;
        const char* option;
    } hashes[] = {{"6.0.0.0", PairingHash::Sha1, "-sha1"}, {"7.1.431.-1", PairingHash::Sha256, "-sha256"}};
    for (const auto& h : hashes) {
        SCOPED_TRACE(h.option);
        EXPECT_EQ(pairingHashFor(h.appVersion), h.hash);
        const QString option = QString::fromLatin1(h.option);
        // The AES key is the first 16 bytes of the digest over the salt followed by the PIN's
        // characters. SHA-1 gives 20 bytes and SHA-256 gives 32, so both are cut.
        const QByteArray key = opensslDigest(option, salt + "1234").left(16);
        ASSERT_EQ(key.size(), 16);
        EXPECT_EQ(fromStd(pairingKey(h.hash, toStd(salt), "1234")), key);

        QByteArray plaintext =
            opensslDigest(option, clientChallenge + hostSignature + serverSecret) + serverChallenge;
        // Zero padding to whole blocks: SHA-1 gives 20 + 16 = 36 bytes and needs 12 more, SHA-256
        // gives 32 + 16 = 48 and needs none. The outer % 16 turns a pad of 16 into 0.
        plaintext.append(QByteArray((16 - plaintext.size() % 16) % 16, '\0'));
        EXPECT_EQ(plaintext.size(), 48);
        // The tool's key goes in here, not the one from pairingKey, so a fault in the key
        // derivation can't hide or cause a mismatch in this step.
        EXPECT_EQ(fromStd(challengeAnswer(h.hash, toStd(key), toStd(clientChallenge), toStd(hostSignature),
                                          toStd(serverSecret), toStd(serverChallenge))),
                  opensslEncrypt(plaintext, key));
    }

    // The tool reads keys and signatures from files. The directory removes them when it goes out
    // of scope, so it has to outlive every call below.
    QTemporaryDir dir;
    const QString keyFile = writeFile(dir, QStringLiteral("host.key"), fromStd(identity.privateKeyPem));
    const QString certificateFile =
        writeFile(dir, QStringLiteral("host.pem"), fromStd(identity.certificatePem));
    const QByteArray signature = fromStd(signSha256(identity.privateKeyPem, toStd(serverSecret)));
    // Signatures can be compared for equality because this RSA scheme is deterministic: the same
    // key and data give the same bytes.
    EXPECT_EQ(signature, twtest::runOpenssl({QStringLiteral("dgst"), QStringLiteral("-sha256"),
                                             QStringLiteral("-sign"), keyFile},
                                            serverSecret));
    // The public key is taken from the certificate, so the check below also shows that certificate
    // and private key belong together.
    const QString publicKeyFile =
        writeFile(dir, QStringLiteral("host.pub"),
                  twtest::runOpenssl({QStringLiteral("x509"), QStringLiteral("-in"), certificateFile,
                                      QStringLiteral("-pubkey"), QStringLiteral("-noout")}));
    const QString signatureFile = writeFile(dir, QStringLiteral("secret.sig"), signature);
    EXPECT_TRUE(
        twtest::runOpenssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"),
                            publicKeyFile, QStringLiteral("-signature"), signatureFile},
                           serverSecret)
            .contains("Verified OK"));
    EXPECT_TRUE(verifySha256(identity.certificatePem, toStd(serverSecret), toStd(signature)));
    // The same signature must fail under another certificate; otherwise a function that accepts
    // everything would pass.
    EXPECT_FALSE(verifySha256(twtest::hostApiCertificates().impostor.certificatePem, toStd(serverSecret),
                              toStd(signature)));
}
