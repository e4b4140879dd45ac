#pragma once
// One PIN pairing attempt with a host: the client certificate and key it proves itself with, the host
// client it talks through, and the AES-128-ECB and random-byte helpers of the exchange.

#include "NvHTTP.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QString>

#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

class NvComputer;

enum class PairingResult { Paired = 0, PinWrong = 1, Failed = 2, AlreadyInProgress = 3 };

class PairingClient {
  public:
    // For the host record, with the process's client identity. Throws std::runtime_error "Unable to
    // load certificate" / "Unable to load private key" when the identity's PEM texts do not parse,
    // std::bad_alloc when OpenSSL has no memory for them. The record's lock must not be held.
    explicit PairingClient(NvComputer* host);
    // The same with the given certificate and private key PEM texts.
    PairingClient(NvComputer* host, const QByteArray& certificatePem, const QByteArray& privateKeyPem);

    // Runs the five pairing stages with the host whose software is `appVersion` (its first number
    // selects SHA-1 below 7, else SHA-256), proving `pin`. Stage 1 names the client `deviceName` and
    // waits without limit for the host's answer, or 12 s when `expectedFingerprint` (the lowercase hex
    // SHA-256 of the host certificate's DER form) is given; a certificate of another fingerprint fails
    // at once, silently and without "unpair". `serverCert` receives the host certificate only on
    // Paired. Every other failure is logged at critical level and followed by "unpair". An empty
    // `appVersion` fails before any request. A reply status other than 200 throws
    // GfeHttpResponseException, a failed or timed-out request QtNetworkReplyException, both without
    // "unpair". Blocks for the whole exchange; call it once, from the thread that made the client.
    PairingResult pair(const QString& appVersion, const QString& pin, QSslCertificate& serverCert,
                       const QString& deviceName, const QByteArray& expectedFingerprint = QByteArray());

    // AES-128-ECB of whole blocks without padding: one update over the input and no final, so a
    // trailing partial block is dropped. Empty input or a key that is not 16 bytes gives empty output.
    static QByteArray encrypt(const QByteArray& plaintext, const QByteArray& key);
    // `length` bytes from OpenSSL's random source.
    static QByteArray generateRandomBytes(int length);

  private:
    // AES-128-ECB decryption of whole blocks, the counterpart of encrypt.
    static QByteArray decrypt(const QByteArray& ciphertext, const QByteArray& key);
    // The host's "pair" answer to `arguments` over `base`, with its status checked.
    QString pairRequest(const QUrl& base, const QString& arguments, int timeoutMs);
    // "unpair", whose answer is not examined.
    void unpair();
    // A SHA-256 RSA signature of `data` with the client's private key.
    QByteArray signData(const QByteArray& data) const;

    struct X509Free {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };

    // The certificate of a PEM text, or null when it does not parse.
    static std::unique_ptr<X509, X509Free> parseCertificate(const QByteArray& pem);

    NvHTTP http_;
    QByteArray certificatePem_;
    std::unique_ptr<X509, X509Free> certificate_;
    std::unique_ptr<EVP_PKEY, KeyFree> privateKey_;
};
