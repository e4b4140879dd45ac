#include "PairingClient.h"

#include "ClientIdentity.h"

#include <new>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

namespace {

constexpr int AES_BLOCK_BYTES = 16;
constexpr int AES_KEY_BYTES = 16;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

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

} // namespace

PairingClient::PairingClient(NvComputer* host)
    : PairingClient(host, ClientIdentity::get().getCertificate(), ClientIdentity::get().getPrivateKey()) {}

PairingClient::PairingClient(NvComputer* host, const QByteArray& certificatePem,
                             const QByteArray& privateKeyPem)
    : http_(host) {
    certificate_.reset(PEM_read_bio_X509(memoryBio(certificatePem).get(), nullptr, nullptr, nullptr));
    if (!certificate_) {
        throw std::runtime_error("Unable to load certificate");
    }
    privateKey_.reset(PEM_read_bio_PrivateKey(memoryBio(privateKeyPem).get(), nullptr, nullptr, nullptr));
    if (!privateKey_) {
        throw std::runtime_error("Unable to load private key");
    }
}

QByteArray PairingClient::encrypt(const QByteArray& plaintext, const QByteArray& key) {
    if (plaintext.isEmpty() || key.size() != AES_KEY_BYTES) {
        return {};
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return {};
    }
    QByteArray ciphertext(plaintext.size() + AES_BLOCK_BYTES, Qt::Uninitialized);
    int length = 0;
    if (EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(ciphertext.data()), &length,
                          reinterpret_cast<const unsigned char*>(plaintext.constData()),
                          int(plaintext.size())) != 1) {
        return {};
    }
    ciphertext.resize(length);
    return ciphertext;
}

QByteArray PairingClient::generateRandomBytes(int length) {
    QByteArray bytes(qMax(length, 0), Qt::Uninitialized);
    if (!bytes.isEmpty() &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1) {
        throw std::runtime_error("Unable to generate random bytes");
    }
    return bytes;
}
