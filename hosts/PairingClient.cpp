/*
 * Carries out the PIN pairing exchange with a host, using OpenSSL for keys, signatures and AES and
 * Qt for hashing. The constructor loads the client's certificate and key, and pair then runs five
 * stages in a fixed order, each needing values from earlier ones. Salt and PIN give an AES key
 * that protects the challenges; each side then reveals a signed secret that its earlier digest had
 * already covered. The host certificate from stage 1 is pinned in the shared HTTP client, which
 * the final HTTPS stage depends on. Requests pass through one helper that throws on a bad status,
 * while refusals and failed checks return a result.
 */
#include "PairingClient.h"

#include "ClientIdentity.h"

#include <QCryptographicHash>
#include <QDebug>

#include <new>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

namespace {

constexpr int AES_BLOCK_BYTES = 16;
// Both hashes are longer than this (20 and 32 bytes), so pair cuts the digest of salt and PIN to
// its first 16 bytes.
constexpr int AES_KEY_BYTES = 16;
constexpr int SALT_BYTES = 16;
// Exactly one AES block, so encrypt passes the challenge through whole; a length that is no
// multiple of 16 would lose its tail.
constexpr int CHALLENGE_BYTES = 16;
constexpr int SECRET_BYTES = 16;
// The stage-3 digest is sent as 32 bytes whatever the hash.
constexpr int PADDED_HASH_BYTES = 32;
constexpr int STAGE_TIMEOUT_MS = 5000;
constexpr int FINGERPRINT_STAGE1_TIMEOUT_MS = 12000;
// The first host generation whose pairing hashes with SHA-256 rather than SHA-1.
constexpr int SHA256_GENERATION = 7;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// The BIO reads straight from the bytes of `pem` without copying them, so `pem` must outlive it.
// The callers here use it within a single expression.
std::unique_ptr<BIO, BioFree> memoryBio(const QByteArray& pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio) {
        throw std::bad_alloc();
    }
    return bio;
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::unique_ptr<EVP_MD_CTX, DigestFree> digestContext() {
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context) {
        throw std::bad_alloc();
    }
    return context;
}

// The raw contents of a certificate's signature value; empty for no certificate.
QByteArray signatureBytes(const X509* certificate) {
    if (certificate == nullptr) {
        return {};
    }
    // OpenSSL hands out a pointer into the certificate, which must not be freed; the returned
    // array is a copy and may outlive the certificate.
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, certificate);
    if (signature == nullptr) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(signature)),
                      ASN1_STRING_length(signature));
}

// True only when `signature` is a valid SHA-256 signature of `data` by the certificate's key.
bool verifySignature(X509* certificate, const QByteArray& data, const QByteArray& signature) {
    // The key is borrowed from the certificate, so nothing frees it here. A null certificate, as
    // from a failed parse, counts as a failed verification.
    EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
    if (key == nullptr) {
        return false;
    }
    auto context = digestContext();
    // EVP_DigestVerify can return a negative value on errors as well as 0 for a mismatch, so only
    // a result above 0 may count as valid.
    return EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(data.constData()),
                            size_t(data.size())) > 0;
}

QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

// An answer without a "paired" element reads as null text and so counts as a refusal.
bool accepted(const QString& answer) {
    return NvHTTP::readXmlText(answer, QStringLiteral("paired")) == QLatin1String("1");
}

} // namespace

PairingClient::PairingClient(NvComputer* host)
    : PairingClient(host, ClientIdentity::get().getCertificate(), ClientIdentity::get().getPrivateKey()) {}

// The PEM text is kept beside the parsed certificate because stage 1 sends the text itself, while
// stage 3 needs the signature bytes of the parsed form.
PairingClient::PairingClient(NvComputer* host, const QByteArray& certificatePem,
                             const QByteArray& privateKeyPem)
    : http_(host), certificatePem_(certificatePem) {
    certificate_ = parseCertificate(certificatePem);
    if (!certificate_) {
        throw std::runtime_error("Unable to load certificate");
    }
    privateKey_.reset(PEM_read_bio_PrivateKey(memoryBio(privateKeyPem).get(), nullptr, nullptr, nullptr));
    if (!privateKey_) {
        throw std::runtime_error("Unable to load private key");
    }
}

std::unique_ptr<X509, PairingClient::X509Free> PairingClient::parseCertificate(const QByteArray& pem) {
    return std::unique_ptr<X509, X509Free>(
        PEM_read_bio_X509(memoryBio(pem).get(), nullptr, nullptr, nullptr));
}

namespace {

// One AES-128-ECB update without padding and without a final call, in either direction.
QByteArray aesEcbUpdate(const QByteArray& input, const QByteArray& key, bool encrypting) {
    if (input.isEmpty() || key.size() != AES_KEY_BYTES) {
        return {};
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    if (!context) {
        throw std::bad_alloc();
    }
    // Padding must be off before the update: with it on, decryption would hold back the last block
    // for a final call that is not made here, and the result would be 16 bytes short.
    if (EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()), nullptr,
                          encrypting ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return {};
    }
    // The spare block gives the update the room OpenSSL may ask for. `length` then reports what
    // was really written: 20 input bytes give 16 output bytes, 32 give 32.
    QByteArray output(input.size() + AES_BLOCK_BYTES, Qt::Uninitialized);
    int length = 0;
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(output.data()), &length,
                         reinterpret_cast<const unsigned char*>(input.constData()), int(input.size())) != 1) {
        return {};
    }
    output.resize(length);
    return output;
}

} // namespace

QByteArray PairingClient::encrypt(const QByteArray& plaintext, const QByteArray& key) {
    return aesEcbUpdate(plaintext, key, true);
}

QByteArray PairingClient::decrypt(const QByteArray& ciphertext, const QByteArray& key) {
    return aesEcbUpdate(ciphertext, key, false);
}

QByteArray PairingClient::generateRandomBytes(int length) {
    QByteArray bytes(qMax(length, 0), Qt::Uninitialized);
    // The buffer starts uninitialized, so a failure of the random source has to throw rather than
    // let the bytes out. A negative length is treated as 0 and gives an empty array.
    if (!bytes.isEmpty() &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1) {
        throw std::runtime_error("Unable to generate random bytes");
    }
    return bytes;
}

QByteArray PairingClient::signData(const QByteArray& data) const {
    auto context = digestContext();
    size_t length = 0;
    const auto* input = reinterpret_cast<const unsigned char*>(data.constData());
    // The first EVP_DigestSign call has no output buffer and only reports the largest possible
    // signature size; the second one signs.
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, privateKey_.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, input, size_t(data.size())) != 1) {
        throw std::runtime_error("Unable to sign the pairing secret");
    }
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, input,
                       size_t(data.size())) != 1) {
        throw std::runtime_error("Unable to sign the pairing secret");
    }
    // The second call sets `length` to the real signature size, which may be below the reported
    // maximum.
    signature.resize(qsizetype(length));
    return signature;
}

QString PairingClient::pairRequest(const QUrl& base, const QString& arguments, int timeoutMs) {
    const QString answer =
        http_.openConnectionToString(base, QStringLiteral("pair"), arguments, timeoutMs, NvHTTP::LOG_VERBOSE);
    // An exception from here leaves pair at once, so the caller gets no PairingResult for a bad
    // status.
    NvHTTP::verifyResponseStatus(answer);
    return answer;
}

void PairingClient::unpair() {
    http_.openConnectionToString(http_.httpBaseUrl, QStringLiteral("unpair"), QString(), STAGE_TIMEOUT_MS,
                                 NvHTTP::LOG_VERBOSE);
}

PairingResult PairingClient::pair(const QString& appVersion, const QString& pin, QSslCertificate& serverCert,
                                  const QString& deviceName, const QByteArray& expectedFingerprint) {
    const QList<int> version = NvHTTP::parseQuad(appVersion);
    if (version.isEmpty()) {
        // Without a version there is no telling which hash the host expects.
        qCritical() << "Unable to pair with a host whose version is unknown";
        return PairingResult::Failed;
    }
    const int generation = version.first();
    qInfo() << "Pairing with server generation:" << generation;
    const QCryptographicHash::Algorithm hash =
        generation < SHA256_GENERATION ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256;
    const int hashLength = QCryptographicHash::hashLength(hash);
    const QByteArray salt = generateRandomBytes(SALT_BYTES);
    // The host has to derive the same key from the salt sent in stage 1 and the PIN entered there;
    // the PIN itself is never put into a request.
    const QByteArray key = QCryptographicHash::hash(salt + pin.toUtf8(), hash).left(AES_KEY_BYTES);
    // Common start of the arguments of stages 2 to 5, with the trailing "&" ready for each stage's
    // own value. Only stage 1 carries `deviceName`.
    const QString roth = QStringLiteral("devicename=roth&updateState=1&");

    // Stage 1: the host's certificate, once the PIN has been entered on the host.
    const QString stage1 = pairRequest(http_.httpBaseUrl,
                                       QStringLiteral("devicename=") + deviceName +
                                           QStringLiteral("&updateState=1&phrase=getservercert&salt=") +
                                           hex(salt) + QStringLiteral("&clientcert=") + hex(certificatePem_),
                                       expectedFingerprint.isEmpty() ? 0 : FINGERPRINT_STAGE1_TIMEOUT_MS);
    if (!accepted(stage1)) {
        qCritical() << "Failed pairing at stage #1";
        return PairingResult::Failed;
    }
    const QByteArray hostCertificatePem = NvHTTP::readXmlHex(stage1, QStringLiteral("plaincert"));
    // The host accepted the request but sent no certificate, which is reported as a pairing
    // already in progress rather than as a failure.
    if (hostCertificatePem.isEmpty()) {
        qCritical() << "Server likely already pairing";
        unpair();
        return PairingResult::AlreadyInProgress;
    }
    const QSslCertificate hostCertificate(hostCertificatePem, QSsl::Pem);
    // This comes before the certificate is pinned, so one with another fingerprint never reaches
    // http_. The comparison is exact and toHex writes lowercase, so an uppercase fingerprint would
    // not match.
    if (!expectedFingerprint.isEmpty() &&
        hostCertificate.digest(QCryptographicHash::Sha256).toHex() != expectedFingerprint) {
        return PairingResult::Failed;
    }
    if (hostCertificate.isNull()) {
        qCritical() << "Failed to parse plaincert";
        unpair();
        return PairingResult::Failed;
    }
    // Stage 5 needs this pin, since the HTTP client ignores TLS errors only for the pinned
    // certificate. The caller's `serverCert` stays untouched until the end.
    http_.setServerCert(hostCertificate);

    // Stage 2: our challenge; the host answers with its PIN proof and its own challenge.
    const QByteArray clientChallenge = generateRandomBytes(CHALLENGE_BYTES);
    const QString stage2 = pairRequest(
        http_.httpBaseUrl, roth + QStringLiteral("clientchallenge=") + hex(encrypt(clientChallenge, key)),
        STAGE_TIMEOUT_MS);
    if (!accepted(stage2)) {
        qCritical() << "Failed pairing at stage #2";
        unpair();
        return PairingResult::Failed;
    }
    const QByteArray challengeResponse =
        decrypt(NvHTTP::readXmlHex(stage2, QStringLiteral("challengeresponse")), key);
    // Checked first because left and mid would quietly return shorter pieces. SHA-1 needs 20 + 16
    // = 36 bytes, which takes three AES blocks (48) with the rest unused; SHA-256 needs exactly
    // 48.
    if (challengeResponse.size() < hashLength + CHALLENGE_BYTES) {
        qCritical() << "Invalid challengeresponse at stage #2";
        unpair();
        return PairingResult::Failed;
    }
    // This digest cannot be checked yet: it also covers the host's secret, which arrives in stage
    // 3.
    const QByteArray serverResponse = challengeResponse.left(hashLength);
    const QByteArray serverChallenge = challengeResponse.mid(hashLength, CHALLENGE_BYTES);

    // Stage 3: our answer to the host's challenge; the host sends its signed secret.
    const QByteArray clientSecret = generateRandomBytes(SECRET_BYTES);
    QByteArray challengeAnswer =
        QCryptographicHash::hash(serverChallenge + signatureBytes(certificate_.get()) + clientSecret, hash);
    // SHA-1 gets 12 zero bytes, SHA-256 none. Without the padding, encrypt would drop the last 4
    // bytes of a 20-byte digest as a partial block.
    challengeAnswer.append(QByteArray(PADDED_HASH_BYTES - challengeAnswer.size(), '\0'));
    const QString stage3 = pairRequest(
        http_.httpBaseUrl, roth + QStringLiteral("serverchallengeresp=") + hex(encrypt(challengeAnswer, key)),
        STAGE_TIMEOUT_MS);
    if (!accepted(stage3)) {
        qCritical() << "Failed pairing at stage #3";
        unpair();
        return PairingResult::Failed;
    }
    const QByteArray pairingSecret = NvHTTP::readXmlHex(stage3, QStringLiteral("pairingsecret"));
    // The first 16 bytes are the secret and the rest is its signature, so a value of exactly 16
    // bytes has no signature and is refused too.
    if (pairingSecret.size() <= SECRET_BYTES) {
        qCritical() << "Invalid pairingsecret at stage #3";
        unpair();
        return PairingResult::Failed;
    }
    const QByteArray serverSecret = pairingSecret.left(SECRET_BYTES);
    const QByteArray serverSignature = pairingSecret.mid(SECRET_BYTES);
    const auto hostX509 = parseCertificate(hostCertificatePem);
    // The signature is tested before the PIN digest: it ties the secret to the key of the
    // certificate from stage 1, so that a digest mismatch afterwards can be put down to the PIN.
    if (!verifySignature(hostX509.get(), serverSecret, serverSignature)) {
        qCritical() << "MITM detected";
        unpair();
        return PairingResult::Failed;
    }
    // Recomputes the digest the host sent in stage 2, now that its secret is known. With a
    // different PIN the two sides hold different AES keys, so the decrypted stage 2 answer does
    // not match.
    if (QCryptographicHash::hash(clientChallenge + signatureBytes(hostX509.get()) + serverSecret, hash) !=
        serverResponse) {
        qCritical() << "Incorrect PIN";
        unpair();
        return PairingResult::PinWrong;
    }

    // Stage 4: our signed secret.
    const QString stage4 = pairRequest(http_.httpBaseUrl,
                                       roth + QStringLiteral("clientpairingsecret=") +
                                           hex(clientSecret + signData(clientSecret)),
                                       STAGE_TIMEOUT_MS);
    // The client's secret went out only after the host passed both checks above. It is the same
    // secret hashed into the stage 3 answer, so a new one must not be generated here.
    if (!accepted(stage4)) {
        qCritical() << "Failed pairing at stage #4";
        unpair();
        return PairingResult::Failed;
    }

    // Stage 5: over HTTPS with the pinned host certificate and our client certificate.
    const QString stage5 =
        pairRequest(http_.httpsBaseUrl, roth + QStringLiteral("phrase=pairchallenge"), STAGE_TIMEOUT_MS);
    if (!accepted(stage5)) {
        qCritical() << "Failed pairing at stage #5";
        unpair();
        return PairingResult::Failed;
    }
    // Written only after all five stages, so that on every other outcome, exceptions included, the
    // caller keeps the certificate it had.
    serverCert = hostCertificate;
    return PairingResult::Paired;
}
