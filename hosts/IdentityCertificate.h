#pragma once
// Building the client's self-signed certificate with OpenSSL.

#include <QByteArray>

#include <openssl/evp.h>

struct IdentityCertificate {
    QByteArray privateKeyPem; // PKCS #8, not encrypted
    QByteArray certificatePem;
};

// A new RSA-2048 key and an X.509 v3 certificate without extensions: serial 0, valid from now for
// 630720000 s, subject and issuer CN "NVIDIA GameStream Client", signed with SHA-256 by its own key.
// Throws std::bad_alloc when an OpenSSL object cannot be made.
IdentityCertificate makeIdentityCertificate();

// `key` as unencrypted PKCS #8 PEM.
QByteArray privateKeyToPem(EVP_PKEY* key);
