/*
 * Loads, checks, creates and stores the certificate, private key and unique id that the client
 * shows to hosts. load() decodes the stored key, replaces the whole pair through generate() when
 * either half is unusable, and only then settles the unique id, which a new pair leaves unchanged.
 * The PEM texts are the source; the Qt objects are parsed from them on demand and cached. Code
 * that replaces the PEM texts must also clear those caches, or the getters keep returning the
 * earlier identity.
 */
#include "ClientIdentity.h"

#include "DpapiCredentialStore.h"
#include "IdentityCertificate.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <new>
#include <QDebug>

namespace {

constexpr auto KEY_CERTIFICATE = "certificate";
constexpr auto KEY_PRIVATE_KEY = "key";
constexpr auto KEY_UNIQUE_ID = "uniqueid";

// Overwrites a temporary copy of a plain secret and empties it.
void wipe(QString& text) {
    if (!text.isEmpty()) {
        // OPENSSL_cleanse() because a plain memset just before the text is dropped may be
        // optimised away. The length is in bytes, two for each QChar.
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    }
    text.clear();
}

// The private key of a PEM text written out again by OpenSSL, or empty when it holds none.
QByteArray reencodePrivateKey(const QByteArray& pem) {
    // The BIO reads the bytes in place without copying them, so pem must stay alive until
    // BIO_free().
    BIO* in = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!in) {
        throw std::bad_alloc();
    }
    EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    if (!key) {
        return QByteArray();
    }
    QByteArray out = privateKeyToPem(key);
    EVP_PKEY_free(key);
    return out;
}

} // namespace

ClientIdentity::ClientIdentity(ProtectFunction protect)
    : protect_(protect ? protect : [](const QString& plain, QString& stored, QString* error) {
          return DpapiCredentialStore::protect(plain, stored, error);
      }) {}

ClientIdentity& ClientIdentity::get() {
    // The static's initialiser runs once even when threads race for the first call, and the object
    // is never deleted, so the reference stays valid until the process ends.
    static ClientIdentity* instance = [] {
        auto* identity = new ClientIdentity;
        identity->load();
        return identity;
    }();
    return *instance;
}

void ClientIdentity::load() {
    QSettings settings;
    load(settings);
}

void ClientIdentity::generate() {
    QSettings settings;
    generate(settings);
}

void ClientIdentity::load(QSettings& settings) {
    certificatePem_ = settings.value(KEY_CERTIFICATE).toByteArray();
    const QString storedKey = settings.value(KEY_PRIVATE_KEY).toString();
    // Judged from the stored text, since the decoded key no longer shows whether it was protected.
    const bool plainKey = !storedKey.isEmpty() && !storedKey.startsWith(DpapiCredentialStore::STORED_PREFIX);
    QString keyText;
    QString error;
    const bool opened = DpapiCredentialStore::decodeStored(storedKey, keyText, &error);
    privateKeyPem_ = keyText.toUtf8();
    wipe(keyText);
    cachedCertificate_ = QSslCertificate();
    cachedKey_ = QSslKey();

    // The certificate is tested before the key because getSslKey() takes the key's algorithm from
    // it. Each failure replaces both halves, as an old certificate does not match a new key.
    if (!opened) {
        qWarning() << "Private key is unreadable:" << error;
        generate(settings);
    } else if (certificatePem_.isEmpty() || privateKeyPem_.isEmpty()) {
        qInfo() << "No existing credentials found";
        generate(settings);
    } else if (getSslCertificate().isNull()) {
        qWarning() << "Certificate is unreadable";
        generate(settings);
    } else if (getSslKey().isNull()) {
        qWarning() << "Private key is unreadable";
        generate(settings);
    } else if (plainKey) {
        // The identity already works here, so a failed protection only leaves the plain key
        // stored, to be tried again at the next load.
        QString stored;
        if (protect_(QString::fromUtf8(privateKeyPem_), stored, &error)) {
            settings.setValue(KEY_PRIVATE_KEY, stored);
        } else {
            qWarning() << "The stored private key stays unprotected, protecting it failed:" << error;
        }
    }

    if (getSslCertificate().isNull()) {
        qFatal("Certificate is unreadable");
    }
    if (getSslKey().isNull()) {
        qFatal("Private key is unreadable");
    }

    uniqueId_ = settings.value(KEY_UNIQUE_ID).toString();
    if (uniqueId_.isEmpty()) {
        unsigned char bytes[8];
        if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
            qFatal("The random generator gave no bytes for the unique ID");
        }
        uniqueId_ = formatUniqueId(bytes);
        qInfo() << "Generated new unique ID:" << uniqueId_;
        settings.setValue(KEY_UNIQUE_ID, uniqueId_);
    } else {
        qInfo() << "Loaded unique ID from settings:" << uniqueId_;
    }
}

void ClientIdentity::generate(QSettings& settings) {
    IdentityCertificate identity = makeIdentityCertificate();
    privateKeyPem_ = identity.privateKeyPem;
    certificatePem_ = identity.certificatePem;
    OPENSSL_cleanse(identity.privateKeyPem.data(), size_t(identity.privateKeyPem.size()));
    cachedCertificate_ = QSslCertificate();
    cachedKey_ = QSslKey();

    if (getSslCertificate().isNull()) {
        qFatal("Newly generated certificate is unreadable");
    }
    if (getSslKey().isNull()) {
        qFatal("Newly generated private key is unreadable");
    }

    // Protection comes before both writes, so a failure leaves the stored pair as it was instead
    // of joining a new certificate to an old key.
    QString stored;
    QString error;
    if (!protect_(QString::fromUtf8(privateKeyPem_), stored, &error)) {
        qWarning() << "The new identity could not be stored, protecting its private key failed:" << error
                   << "- the next start makes a new identity and every host must be paired again";
        return;
    }
    settings.setValue(KEY_CERTIFICATE, certificatePem_);
    settings.setValue(KEY_PRIVATE_KEY, stored);
    qInfo() << "Wrote new identity credentials to settings";
}

QSslCertificate ClientIdentity::getSslCertificate() {
    if (cachedCertificate_.isNull()) {
        cachedCertificate_ = QSslCertificate(certificatePem_, QSsl::Pem);
    }
    return cachedCertificate_;
}

QSslKey ClientIdentity::getSslKey() {
    if (cachedKey_.isNull()) {
        QByteArray pem = reencodePrivateKey(privateKeyPem_);
        if (!pem.isEmpty()) {
            cachedKey_ =
                QSslKey(pem, getSslCertificate().publicKey().algorithm(), QSsl::Pem, QSsl::PrivateKey);
            OPENSSL_cleanse(pem.data(), size_t(pem.size()));
        }
    }
    return cachedKey_;
}

QSslConfiguration ClientIdentity::getSslConfig() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(getSslCertificate());
    config.setPrivateKey(getSslKey());
    return config;
}

QString ClientIdentity::formatUniqueId(const unsigned char bytes[8]) {
    quint64 value = 0;
    // Starts at the last byte so that bytes[0] ends up lowest: 34 12 followed by six zero bytes
    // gives 0x1234, the text "1234".
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return QString::number(value, 16);
}
