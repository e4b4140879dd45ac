// Certificates of the host API double, generated with OpenSSL at test start: the host's own and an
// impostor's with the same subject name, each a self-signed RSA certificate with its key, as PEM.
#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace twtesthost {

struct PemIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
};

struct HostApiCertificates {
    PemIdentity host;
    PemIdentity impostor;
};

// A fresh self-signed identity with subject CN `commonName`; throws std::runtime_error on failure.
PemIdentity makeSelfSignedIdentity(const std::string& commonName);

// Puts the identity's certificate and key into a TLS server context; false when either does not parse
// or does not fit.
bool useIdentity(SSL_CTX& context, const PemIdentity& identity);

// The host's and an impostor's identities, both named "Tidewatch Test Host".
HostApiCertificates makeHostApiCertificates();

} // namespace twtesthost
