/*
 * Generates self-signed RSA identities in memory with OpenSSL and loads them into TLS contexts. An
 * identity travels as two PEM strings, so no OpenSSL object outlives the function that made it.
 * Generation throws on the failures it checks, while loading reports them as false.
 */
#include "HostApiCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace twtesthost {

namespace {

// One deleter with an overload per OpenSSL type, so every early return or throw frees what was
// already created.
struct Freer {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// The data pointer refers to the BIO's own buffer, so the text is copied out while the BIO still
// exists.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, size_t(size));
}

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test host certificate: ") + what);
    }
}

} // namespace

PemIdentity makeSelfSignedIdentity(const std::string& commonName) {
    std::unique_ptr<EVP_PKEY, Freer> key(EVP_RSA_gen(2048));
    std::unique_ptr<X509, Freer> certificate(X509_new());
    check(key && certificate, "allocation");
    // X.509 versions count from zero, so 2 means version 3.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Starting an hour in the past tolerates a peer whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * 365);
    // The name belongs to the certificate and must not be freed here.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                     0) == 1,
          "name");
    // Using the subject as issuer makes the certificate self-issued. Every field has to be set
    // before X509_sign, since the signature covers them.
    check(X509_set_issuer_name(certificate.get(), name) == 1, "issuer");
    check(X509_set_pubkey(certificate.get(), key.get()) == 1, "public key");
    // X509_sign returns the signature's size, hence the test against 0 and not 1.
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()) != 0, "signature");

    PemIdentity identity;
    std::unique_ptr<BIO, Freer> certificateBio(BIO_new(BIO_s_mem()));
    std::unique_ptr<BIO, Freer> keyBio(BIO_new(BIO_s_mem()));
    check(certificateBio && keyBio, "allocation");
    check(PEM_write_bio_X509(certificateBio.get(), certificate.get()) == 1, "certificate PEM");
    // No cipher is given, so the key is written unencrypted and useIdentity can read it without a
    // passphrase.
    check(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key PEM");
    identity.certificatePem = bioText(certificateBio.get());
    identity.privateKeyPem = bioText(keyBio.get());
    return identity;
}

// Two separate calls give two key pairs under one name, so a client can tell them apart by
// certificate or key but not by subject.
HostApiCertificates makeHostApiCertificates() {
    return HostApiCertificates{makeSelfSignedIdentity("Tidewatch Test Host"),
                               makeSelfSignedIdentity("Tidewatch Test Host")};
}

// The certificate goes in first: SSL_CTX_use_PrivateKey then compares the key with it and fails on
// a mismatch. The context takes its own references, so the local objects can be freed on return.
bool useIdentity(SSL_CTX& context, const PemIdentity& identity) {
    std::unique_ptr<BIO, Freer> certificateBio(
        BIO_new_mem_buf(identity.certificatePem.data(), int(identity.certificatePem.size())));
    std::unique_ptr<BIO, Freer> keyBio(
        BIO_new_mem_buf(identity.privateKeyPem.data(), int(identity.privateKeyPem.size())));
    std::unique_ptr<X509, Freer> certificate(
        certificateBio ? PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr) : nullptr);
    std::unique_ptr<EVP_PKEY, Freer> key(
        keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
    return certificate != nullptr && key != nullptr &&
           SSL_CTX_use_certificate(&context, certificate.get()) == 1 &&
           SSL_CTX_use_PrivateKey(&context, key.get()) == 1;
}

} // namespace twtesthost
