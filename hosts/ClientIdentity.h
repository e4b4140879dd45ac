#pragma once
// The client's identity towards hosts: a self-signed RSA certificate with its private key, presented in
// every HTTPS request and handed to hosts at pairing, and a unique id sent to hosts that do not run
// NVIDIA's software. Kept in the settings under "certificate", "key" (protected) and "uniqueid".

#include <QByteArray>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

class ClientIdentity {
  public:
    // How the private key is protected for storage; the credential store's protect by default.
    using ProtectFunction = bool (*)(const QString& plain, QString& stored, QString* error);

    explicit ClientIdentity(ProtectFunction protect = nullptr);

    // The process-wide instance, created and loaded from the default settings store on the first call.
    // Start-up calls it once on the GUI thread before any request; afterwards it is only read.
    static ClientIdentity& get();

    // Reads the identity from `settings`, generating a new certificate and key when they are missing or
    // unreadable and a unique id when there is none. A plain stored key is written back protected.
    void load(QSettings& settings);
    void load();

    // Makes a new RSA-2048 key and self-signed certificate and stores both in `settings`. When the key
    // cannot be protected, neither is stored and the identity lives in memory only.
    void generate(QSettings& settings);
    void generate();

    QByteArray getCertificate() const { return certificatePem_; }
    QByteArray getPrivateKey() const { return privateKeyPem_; }
    QString getUniqueId() const { return uniqueId_; }

    // The certificate parsed from its PEM text (parsed again while it does not parse).
    QSslCertificate getSslCertificate();
    // The private key re-encoded through OpenSSL; null when the PEM holds no readable key.
    QSslKey getSslKey();
    // The default TLS configuration with the client certificate and key set.
    QSslConfiguration getSslConfig();

    // 8 random bytes read as a little-endian u64, in lowercase hexadecimal without leading zeros.
    static QString formatUniqueId(const unsigned char bytes[8]);

  private:
    ProtectFunction protect_;
    QByteArray privateKeyPem_;
    QByteArray certificatePem_;
    QString uniqueId_;
    QSslCertificate cachedCertificate_;
    QSslKey cachedKey_;
};
