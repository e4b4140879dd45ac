/*
 * Supplies the host's pairing steps with digests, AES-128-ECB, SHA-256 signatures and certificate
 * fields on top of OpenSSL, plus hex conversion. The app version selects the pairing hash, the
 * hash turns salt and PIN into the AES key, and that key encrypts the challenge answer. Digests,
 * keys and signatures travel as raw bytes in std::string, so they may contain zeros. Functions
 * that must produce a value throw through require, while verifySha256 and certificateDer report
 * unusable input as false or an empty string. No state is kept between calls.
 */
#include "HostPairingCrypto.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace twtesthost {

namespace {

constexpr size_t BLOCK_BYTES = 16;

// Makes an OpenSSL free function part of the pointer type, so objects are released on every way
// out, including a throw from require.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* object) const { Free(object); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;

const unsigned char* bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The BIO reads the caller's string in place without copying it, so the string must outlive the
// BIO.
Bio memory(const std::string& pem) {
    return Bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
}

// Gives null for text that does not parse; each caller decides whether that is an error.
Certificate readCertificate(const std::string& pem) {
    Bio bio = memory(pem);
    return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

void require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test host pairing: ") + what);
    }
}

} // namespace

PairingHash pairingHashFor(const std::string& appVersion) {
    return std::atoi(appVersion.c_str()) < 7 ? PairingHash::Sha1 : PairingHash::Sha256;
}

std::string pairingDigest(PairingHash hash, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    require(EVP_Digest(data.data(), data.size(), digest, &length,
                       hash == PairingHash::Sha1 ? EVP_sha1() : EVP_sha256(), nullptr) == 1,
            "digest");
    // The length is passed explicitly: 20 bytes for SHA-1 and 32 for SHA-256.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string pairingKey(PairingHash hash, const std::string& salt, const std::string& pin) {
    // The salt comes first, then the PIN's characters; the other order would give another key.
    // Both digests are longer than the 16 bytes kept.
    return pairingDigest(hash, salt + pin).substr(0, 16);
}

std::string aesEcb(bool encrypting, const std::string& key, const std::string& data) {
    // Padding is off, so only whole blocks can be processed; callers pad beforehand.
    require(key.size() == 16 && data.size() % BLOCK_BYTES == 0, "AES input of whole blocks");
    CipherContext context(EVP_CIPHER_CTX_new());
    // Has a spare block because EVP_CipherUpdate may be allowed to write more than the input's
    // length. The resize below cuts the output to what was written.
    std::string output(data.size() + BLOCK_BYTES, '\0');
    int length = 0;
    // With whole blocks and no padding, the update call puts out everything, so no final call is
    // needed in either direction.
    require(context &&
                EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, bytes(key), nullptr,
                                  encrypting ? 1 : 0) == 1 &&
                EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
                EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(output.data()), &length,
                                 bytes(data), int(data.size())) == 1,
            "AES");
    output.resize(size_t(length));
    return output;
}

std::string challengeAnswer(PairingHash hash, const std::string& key, const std::string& clientChallenge,
                            const std::string& hostSignature, const std::string& serverSecret,
                            const std::string& serverChallenge, size_t keepBytes) {
    std::string plaintext =
        pairingDigest(hash, clientChallenge + hostSignature + serverSecret) + serverChallenge;
    // 0 keeps the whole plaintext. The cut comes before encryption, so the client can still
    // decrypt the result and finds it too short.
    if (keepBytes > 0) {
        plaintext.resize(keepBytes);
    }
    // Rounds up to whole blocks with zeros. A SHA-1 digest with a 16-byte challenge is 36 bytes:
    // (36 + 15) / 16 * 16 = 48. A length that is already a multiple of 16 stays as it is.
    plaintext.resize((plaintext.size() + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES, '\0');
    return aesEcb(true, key, plaintext);
}

std::string signSha256(const std::string& privateKeyPem, const std::string& data) {
    Bio bio = memory(privateKeyPem);
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    DigestContext context(EVP_MD_CTX_new());
    size_t length = 0;
    // With no output buffer, EVP_DigestSign only reports the greatest possible signature length.
    require(key && context &&
                EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                EVP_DigestSign(context.get(), nullptr, &length, bytes(data), data.size()) == 1,
            "sign");
    std::string signature(length, '\0');
    require(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                           bytes(data), data.size()) == 1,
            "sign");
    // The second call sets the real length, which can be below the maximum for some key types.
    signature.resize(length);
    return signature;
}

bool verifySha256(const std::string& certificatePem, const std::string& data, const std::string& signature) {
    Certificate certificate = readCertificate(certificatePem);
    // The key is borrowed from the certificate, so it is not freed here and the certificate must
    // stay alive through the check.
    EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
    DigestContext context(EVP_MD_CTX_new());
    // A mismatch can return 0 and an error a negative number, so only exactly 1 counts as valid.
    return key != nullptr && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), bytes(signature), signature.size(), bytes(data), data.size()) == 1;
}

std::string certificateSignature(const std::string& certificatePem) {
    Certificate certificate = readCertificate(certificatePem);
    require(certificate != nullptr, "certificate");
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, certificate.get());
    require(signature != nullptr, "certificate signature");
    // The signature bytes belong to the certificate, so they are copied before it is released on
    // return.
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(signature)),
                       size_t(ASN1_STRING_length(signature)));
}

std::string certificateDer(const std::string& certificatePem) {
    Certificate certificate = readCertificate(certificatePem);
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, and OPENSSL_free must release
    // it. DER does not depend on the PEM's line breaks, so equal certificates give equal strings.
    const int length = certificate ? i2d_X509(certificate.get(), &der) : -1;
    if (length <= 0) {
        return std::string();
    }
    std::string result(reinterpret_cast<const char*>(der), size_t(length));
    OPENSSL_free(der);
    return result;
}

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Reading the bytes as unsigned keeps the table index in range from 0x80 up: 0xA7 gives "a7",
    // whereas a signed char could be negative.
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Accepts both letter cases. An odd length or any other character yields an empty string and never
// a partial result, so bad text looks the same as empty text.
std::string fromHex(const std::string& text) {
    auto value = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string bytes;
    if (text.size() % 2 != 0) {
        return bytes;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::string();
        }
        // The shift binds tighter than the OR: "a7" gives 10 << 4 | 7 = 167.
        bytes += char(high << 4 | low);
    }
    return bytes;
}

} // namespace twtesthost
