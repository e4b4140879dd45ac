#include "DpapiCredentialStore.h"

#include "platform/CredentialProtection.h"
#include "platform/SystemErrorText.h"

#include <openssl/crypto.h>
#include <QByteArray>
#include <QFile>
#include <QStandardPaths>

namespace {

const QByteArray DESCRIPTION("Pebblecast tarnet.ini credential (current Windows user)");

// Overwrites a byte array that this code owns alone (so data() does not detach) and empties it.
void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
    bytes.clear();
}

const uint8_t* asBytes(const QByteArray& bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

std::string keyDirectoryPath() {
    return QFile::encodeName(DpapiCredentialStore::keyDirectory()).toStdString();
}

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

} // namespace

namespace DpapiCredentialStore {

bool protect(const QString& plain, QString& stored, QString* error) {
    stored.clear();
    setError(error, QString());
    QByteArray utf8 = plain.toUtf8();
    SecretBytes blob;
    const int code = credentialProtect(keyDirectoryPath(), asBytes(utf8), size_t(utf8.size()),
                                       asBytes(DESCRIPTION), size_t(DESCRIPTION.size()), blob);
    wipe(utf8);
    if (code != 0) {
        setError(error, QStringLiteral("CryptProtectData 失败：%1").arg(windowsErrorText(quint32(code))));
        return false;
    }
    const QByteArray view =
        QByteArray::fromRawData(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    stored = QLatin1String(STORED_PREFIX) + QString::fromLatin1(view.toBase64());
    return true;
}

bool unprotect(const QString& stored, QString& plain, QString* error) {
    plain.clear();
    setError(error, QString());
    if (!stored.startsWith(QLatin1String(STORED_PREFIX))) {
        setError(error, QStringLiteral("不是 dpapi:v1 密文"));
        return false;
    }
    const QString encoded = stored.mid(qsizetype(sizeof(STORED_PREFIX) - 1));
    QByteArray blob = QByteArray::fromBase64(encoded.toLatin1());
    if (blob.isEmpty()) {
        setError(error, QStringLiteral("密文格式不合法（base64 为空或无法解析）"));
        return false;
    }
    SecretBytes opened;
    const int code = credentialUnprotect(keyDirectoryPath(), asBytes(blob), size_t(blob.size()),
                                         asBytes(DESCRIPTION), size_t(DESCRIPTION.size()), opened);
    wipe(blob);
    if (code != 0) {
        setError(error, QStringLiteral("CryptUnprotectData 失败：%1").arg(windowsErrorText(quint32(code))));
        return false;
    }
    plain = QString::fromUtf8(reinterpret_cast<const char*>(opened.data()), qsizetype(opened.size()));
    return true;
}

bool decodeStored(const QString& stored, QString& plain, QString* error) {
    plain.clear();
    setError(error, QString());
    if (stored.startsWith(QLatin1String(STORED_PREFIX))) {
        return unprotect(stored, plain, error);
    }
    plain = stored;
    return true;
}

QString windowsErrorText(quint32 code) {
    const QString message = QString::fromLocal8Bit(systemErrorMessage(int(code))).trimmed();
    if (message.isEmpty()) {
        return QStringLiteral("Windows 错误码 %1").arg(code);
    }
    return QStringLiteral("%1（错误码 %2）").arg(message, QString::number(code));
}

QString keyDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/credentials");
}

} // namespace DpapiCredentialStore
