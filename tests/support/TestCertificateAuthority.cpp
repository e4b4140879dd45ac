/*
 * Makes a self-signed CA and a server certificate signed by it, in memory, on first use. The
 * public functions share that one set: the server's certificate and key are lent out as pointers,
 * and the CA leaves as PEM text for a client to trust.
 */
#include "TestCertificateAuthority.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace twtest {

namespace {

struct Freer {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer>;
using Certificate = std::unique_ptr<X509, Freer>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, "extension");
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

// A null issuer means self-signed, and issuerKey must then be the certificate's own key. Otherwise
// it must be the issuer's key, or the signature will not verify.
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                            long serial) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "allocation");
    // Versions are encoded from 0, so 2 means X.509 version 3, which extensions require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago, which tolerates a clock that runs slightly behind, until 30 days
    // from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * 30);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1,
          "name");
    // The subject has to be set by now, since a self-signed certificate copies it as its issuer
    // name.
    X509* signer = issuer != nullptr ? issuer : certificate.get();
    check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) == 1, "issuer");
    check(X509_set_pubkey(certificate.get(), key) == 1, "public key");
    if (issuer == nullptr) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients that verify an IP address compare it with this entry, so a server reached under
        // another address fails that check.
        addExtension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
        addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // Comes last because the signature covers all the fields above. X509_sign returns the
    // signature's size, hence the test against 0.
    check(X509_sign(certificate.get(), issuerKey, EVP_sha256()) != 0, "signature");
    return certificate;
}

// The test CA and the server's certificate, made once per process.
struct Authority {
    Key caKey{EVP_EC_gen("P-256")};
    Certificate ca;
    Key serverKey{EVP_EC_gen("P-256")};
    Certificate server;

    Authority() {
        check(caKey && serverKey, "keys");
        // The CA comes first, as the server certificate takes its issuer name from it. The serials
        // differ because an issuer must not use one twice.
        ca = makeCertificate(caKey.get(), "Tidewatch Test CA", nullptr, caKey.get(), 1);
        server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2);
    }
};

Authority& authority() {
    static Authority instance;
    return instance;
}

} // namespace

// The pointer stays owned by the static Authority, so callers must not free it.
X509* testServerCertificate() {
    return authority().server.get();
}

EVP_PKEY* testServerKey() {
    return authority().serverKey.get();
}

QByteArray testCaCertificatePem() {
    std::unique_ptr<BIO, Freer> bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), authority().ca.get()) == 1, "CA PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // Copies the bytes, since data points into the BIO, which is freed on return.
    return QByteArray(data, int(size));
}

} // namespace twtest
