#include "IdentityCertificate.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <new>

namespace {

constexpr long VALIDITY_SECONDS = 630720000;
constexpr unsigned char COMMON_NAME[] = "NVIDIA GameStream Client";

template <typename T> T* required(T* object) {
    if (!object) {
        throw std::bad_alloc();
    }
    return object;
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct NameFree {
    void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};

QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, qsizetype(size));
}

} // namespace

QByteArray privateKeyToPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioFree> bio(required(BIO_new(BIO_s_mem())));
    if (PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw std::bad_alloc();
    }
    QByteArray pem = bioBytes(bio.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    OPENSSL_cleanse(data, size_t(size));
    return pem;
}

IdentityCertificate makeIdentityCertificate() {
    std::unique_ptr<EVP_PKEY, KeyFree> key(required(EVP_RSA_gen(2048)));
    std::unique_ptr<X509, CertificateFree> certificate(required(X509_new()));
    std::unique_ptr<X509_NAME, NameFree> name(required(X509_NAME_new()));

    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 0);
    required(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0));
    required(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), VALIDITY_SECONDS));
    if (X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_ASC, COMMON_NAME, -1, -1, 0) != 1 ||
        X509_set_subject_name(certificate.get(), name.get()) != 1 ||
        X509_set_issuer_name(certificate.get(), name.get()) != 1 ||
        X509_set_pubkey(certificate.get(), key.get()) != 1 ||
        X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) {
        throw std::bad_alloc();
    }

    IdentityCertificate result;
    result.privateKeyPem = privateKeyToPem(key.get());
    std::unique_ptr<BIO, BioFree> bio(required(BIO_new(BIO_s_mem())));
    if (PEM_write_bio_X509(bio.get(), certificate.get()) != 1) {
        throw std::bad_alloc();
    }
    result.certificatePem = bioBytes(bio.get());
    return result;
}
