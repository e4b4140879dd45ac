// Decodes arbitrary text as a stored credential under a fixed test key (in a temporary HOME), so that
// seeds sealed with that key reach the plain text. Text without the prefix must come back unchanged.
#include "DpapiCredentialStore.h"

#include <cstdint>
#include <cstdlib>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// 32 bytes 0x00..0x1f: the key of the committed seeds.
QByteArray testKey() {
    QByteArray key(32, 0);
    for (int i = 0; i < key.size(); ++i) {
        key[i] = char(i);
    }
    return key;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    const QString directory = DpapiCredentialStore::keyDirectory();
    QFile key(directory + QStringLiteral("/credential.key"));
    if (!QDir().mkpath(directory) ||
        !QFile::setPermissions(directory,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
        !key.open(QIODevice::WriteOnly) || key.write(testKey()) != 32) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString plain;
    QString error;
    const bool ok = DpapiCredentialStore::decodeStored(text, plain, &error);
    const bool prefixed = text.startsWith(QLatin1String(DpapiCredentialStore::STORED_PREFIX));
    if (ok != error.isEmpty()) {
        abort();
    }
    if (!prefixed && (!ok || plain != text)) {
        abort();
    }
    if (!ok && !plain.isEmpty()) {
        abort();
    }
    return 0;
}
