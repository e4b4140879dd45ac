// The credential store: its texts, the sealed blob opened independently with OpenSSL EVP and the key
// file, refusals for damage and for another user, and the first key made by two threads at once.
#include "DpapiCredentialStore.h"
#include "platform/SystemErrorText.h"
#include "TunnelTestEnvironment.h"

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

namespace {

// Passed to evpOpen as associated data, so it must equal byte for byte what the store
// authenticates, or the tag check fails.
const QByteArray DESCRIPTION("Pebblecast tarnet.ini credential (current Windows user)");
const QString KEY_FILE = QStringLiteral("/credential.key");

QByteArray blobOf(const QString& stored) {
    EXPECT_TRUE(stored.startsWith(QStringLiteral("dpapi:v1:")));
    // Skips the 9 characters of "dpapi:v1:". A missing prefix is only recorded as a failure, and
    // decoding goes on.
    return QByteArray::fromBase64(stored.mid(9).toLatin1());
}

QString storedOf(const QByteArray& blob) {
    return QStringLiteral("dpapi:v1:") + QString::fromLatin1(blob.toBase64());
}

QString protectOrFail(const QString& plain) {
    QString stored;
    QString error;
    EXPECT_TRUE(DpapiCredentialStore::protect(plain, stored, &error)) << error.toStdString();
    return stored;
}

// Opens a blob with OpenSSL EVP directly: version 1, 12-byte nonce, AES-256-GCM ciphertext, 16-byte tag.
bool evpOpen(const QByteArray& key, const QByteArray& blob, const QByteArray& associated, QByteArray* plain) {
    // 29 is 1 version byte, 12 nonce bytes and 16 tag bytes, so a blob of exactly 29 bytes is
    // valid and holds an empty text.
    if (key.size() != 32 || blob.size() < 29 || blob[0] != 1) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.constData());
    const int textSize = int(blob.size()) - 29;
    // A copy of its own, because the control call below takes a non-const pointer.
    QByteArray tag = blob.right(16);
    plain->resize(textSize);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    unsigned char end[16];
    // The order matters: key and nonce, then the associated data (an update with no output
    // buffer), then the ciphertext, and the tag before the final call, which is where
    // authentication is decided. On failure `plain` may already hold unauthenticated bytes, so
    // callers must go by the result.
    const bool ok =
        EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), bytes + 1) == 1 &&
        EVP_DecryptUpdate(context, nullptr, &length,
                          reinterpret_cast<const unsigned char*>(associated.constData()),
                          int(associated.size())) == 1 &&
        (textSize == 0 || EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain->data()), &length,
                                            bytes + 13, textSize) == 1) &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context, end, &length) == 1;
    // Reached on success and failure alike, since the steps above form one expression without an
    // early return.
    EVP_CIPHER_CTX_free(context);
    return ok;
}

QString unprotectError(const QString& stored) {
    // Filled beforehand so that the check below proves a refusal clears the output and does not
    // merely leave it alone.
    QString plain = QStringLiteral("stale");
    QString error;
    EXPECT_FALSE(DpapiCredentialStore::unprotect(stored, plain, &error));
    EXPECT_TRUE(plain.isEmpty());
    return error;
}

QString openFailure(int code) {
    return QStringLiteral("CryptUnprotectData 失败：") +
           DpapiCredentialStore::windowsErrorText(quint32(code));
}

class CredentialStore : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so each one begins with its own
    // ScopedHome.
    ScopedHome home_;
};

TEST_F(CredentialStore, TextsOfPlainAndMalformedValues) {
    EXPECT_EQ(unprotectError(QStringLiteral("plain")), QStringLiteral("不是 dpapi:v1 密文"));
    // The prefix is matched by case, so the upper-case form counts as no ciphertext at all.
    EXPECT_EQ(unprotectError(QStringLiteral("DPAPI:v1:QUJD")), QStringLiteral("不是 dpapi:v1 密文"));
    EXPECT_EQ(unprotectError(QStringLiteral("dpapi:v1:")),
              QStringLiteral("密文格式不合法（base64 为空或无法解析）"));
    EXPECT_EQ(unprotectError(QStringLiteral("dpapi:v1:!!!")),
              QStringLiteral("密文格式不合法（base64 为空或无法解析）"));

    QString plain;
    // The stale text shows that a successful decode also clears the error. Unlike unprotect,
    // decodeStored passes a value without the prefix through unchanged.
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(DpapiCredentialStore::decodeStored(QStringLiteral("plain"), plain, &error));
    EXPECT_EQ(plain, QStringLiteral("plain"));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(DpapiCredentialStore::decodeStored(QString(), plain, &error));
    EXPECT_TRUE(plain.isEmpty());

    EXPECT_EQ(DpapiCredentialStore::windowsErrorText(ENOENT),
              QString::fromStdString(systemErrorMessage(ENOENT)) + QStringLiteral("（错误码 2）"));
}

TEST_F(CredentialStore, NonAsciiSecretRoundTripsAndEvpOpensTheBlob) {
    const QString secret = QStringLiteral("隧道口令 pässwörd 🎮");
    const QString stored = protectOrFail(secret);
    EXPECT_NE(stored, protectOrFail(secret)); // a fresh nonce every time
    QString plain;
    QString error;
    ASSERT_TRUE(DpapiCredentialStore::decodeStored(stored, plain, &error)) << error.toStdString();
    EXPECT_EQ(plain, secret);

    const QByteArray key = readFileBytes(DpapiCredentialStore::keyDirectory() + KEY_FILE);
    const QByteArray blob = blobOf(stored);
    // GCM ciphertext is as long as its plaintext, so only the 29 bytes of framing are added. The
    // length is taken in UTF-8 bytes, not QString units: "ä" counts 2 and the emoji 4.
    ASSERT_EQ(blob.size(), 29 + secret.toUtf8().size());
    QByteArray opened;
    ASSERT_TRUE(evpOpen(key, blob, DESCRIPTION, &opened));
    EXPECT_EQ(opened, secret.toUtf8());
    EXPECT_FALSE(evpOpen(key, blob, QByteArray("another description"), &opened));

    // An empty secret is still sealed, and opening it must succeed with an empty text rather than
    // count as malformed.
    const QString empty = protectOrFail(QString());
    ASSERT_TRUE(DpapiCredentialStore::unprotect(empty, plain));
    EXPECT_TRUE(plain.isEmpty());
}

TEST_F(CredentialStore, DamagedShortAndForeignBlobsAreRefused) {
    const QByteArray blob = blobOf(protectOrFail(QStringLiteral("secret-value")));
    // The first and last nonce bytes, the first ciphertext byte and the last tag byte.
    // "secret-value" has 12 bytes, so the blob has 41 and the last position is 40.
    for (const int position : {1, 12, 13, int(blob.size()) - 1}) {
        QByteArray damaged = blob;
        damaged[position] = char(damaged[position] ^ 0x01);
        EXPECT_EQ(unprotectError(storedOf(damaged)), openFailure(EBADMSG)) << "byte " << position;
    }
    // The remaining 40 bytes still pass the 29-byte minimum, so this fails in authentication,
    // whereas the 28 bytes of the next case are refused for their length with EINVAL.
    EXPECT_EQ(unprotectError(storedOf(blob.left(blob.size() - 1))), openFailure(EBADMSG));
    EXPECT_EQ(unprotectError(storedOf(blob.left(28))), openFailure(EINVAL));
    QByteArray otherVersion = blob;
    otherVersion[0] = 2;
    EXPECT_EQ(unprotectError(storedOf(otherVersion)), openFailure(EINVAL));

    // A second home stands for another user. The refusal must read the same before and after that
    // user has a key.
    ScopedHome otherUser;
    EXPECT_EQ(unprotectError(storedOf(blob)), openFailure(EBADMSG)); // that user has no key yet
    protectOrFail(QStringLiteral("their own"));
    EXPECT_EQ(unprotectError(storedOf(blob)), openFailure(EBADMSG));
}

TEST_F(CredentialStore, KeyFileIsOwnerOnlyInAPrivateFolder) {
    const QString directory = DpapiCredentialStore::keyDirectory();
    ASSERT_TRUE(QDir().mkpath(directory));
    // Starts the folder at mode 0705, so the 0700 expected below shows that protect tightens a
    // folder that already exists.
    ASSERT_TRUE(QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                     QFileDevice::ExeOther));
    protectOrFail(QStringLiteral("x"));
    EXPECT_EQ(fileMode(directory), 0700);
    EXPECT_EQ(fileMode(directory + KEY_FILE), 0600);
    EXPECT_EQ(readFileBytes(directory + KEY_FILE).size(), 32);
    // Hidden files are listed too, so a temporary file left over from writing the key would fail
    // here.
    EXPECT_EQ(QDir(directory).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("credential.key")});
}

TEST_F(CredentialStore, BlockedKeyFolderFailsToProtect) {
    const QString directory = DpapiCredentialStore::keyDirectory();
    // Only the parent is created, leaving the folder's own path free for the file that blocks it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(directory).path()));
    ASSERT_TRUE(writeFileBytes(directory, "a file where the folder belongs"));
    QString stored = QStringLiteral("stale");
    QString error;
    EXPECT_FALSE(DpapiCredentialStore::protect(QStringLiteral("x"), stored, &error));
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(error,
              QStringLiteral("CryptProtectData 失败：") + DpapiCredentialStore::windowsErrorText(ENOTDIR));
}

TEST_F(CredentialStore, TwoThreadsMakingTheFirstKeyShareOneKey) {
    for (int round = 0; round < 20; ++round) {
        // A new home each round means no key exists yet, so both threads compete to create it; the
        // rounds give the race several chances to show.
        ScopedHome fresh;
        QString first;
        QString second;
        std::atomic<int> ready{0};
        const auto protectWhenBothReady = [&ready](const QString& plain, QString* stored) {
            ready.fetch_add(1);
            // Each thread spins until the other has arrived, so the two protect calls begin nearly
            // together.
            while (ready.load() < 2) {
                std::this_thread::yield();
            }
            // The result is dropped here; a failed call shows up after the joins, when its stored
            // text does not open.
            DpapiCredentialStore::protect(plain, *stored);
        };
        std::thread a(protectWhenBothReady, QStringLiteral("first"), &first);
        std::thread b(protectWhenBothReady, QStringLiteral("second"), &second);
        a.join();
        b.join();
        QString plain;
        // Both texts are opened with the one key left on disk. Had each thread sealed with a key
        // of its own, the text under the replaced key would fail here.
        ASSERT_TRUE(DpapiCredentialStore::unprotect(first, plain)) << "round " << round;
        EXPECT_EQ(plain, QStringLiteral("first"));
        ASSERT_TRUE(DpapiCredentialStore::unprotect(second, plain)) << "round " << round;
        EXPECT_EQ(plain, QStringLiteral("second"));
        EXPECT_EQ(QDir(DpapiCredentialStore::keyDirectory()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

} // namespace
