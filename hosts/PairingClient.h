#pragma once
// One PIN pairing attempt with a host: the client certificate and key it proves itself with, the host
// client it talks through, and the AES-128-ECB and random-byte helpers of the exchange.

#include "NvHTTP.h"

#include <QByteArray>

#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

class NvComputer;

enum class PairingResult { Paired = 0, PinWrong = 1, Failed = 2, AlreadyInProgress = 3 };

class PairingClient {
  public:
    // For the host record, with the process's client identity. Throws std::runtime_error "Unable to
    // load certificate" / "Unable to load private key" when the identity's PEM texts do not parse,
    // std::bad_alloc when OpenSSL has no memory for them. The record's lock must not be held.
    explicit PairingClient(NvComputer* host);
    // The same with the given certificate and private key PEM texts.
    PairingClient(NvComputer* host, const QByteArray& certificatePem, const QByteArray& privateKeyPem);

    // AES-128-ECB of whole blocks without padding: one update over the input and no final, so a
    // trailing partial block is dropped. Empty input or a key that is not 16 bytes gives empty output.
    static QByteArray encrypt(const QByteArray& plaintext, const QByteArray& key);
    // `length` bytes from OpenSSL's random source.
    static QByteArray generateRandomBytes(int length);

  private:
    struct X509Free {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };

    NvHTTP http_;
    std::unique_ptr<X509, X509Free> certificate_;
    std::unique_ptr<EVP_PKEY, KeyFree> privateKey_;
};
