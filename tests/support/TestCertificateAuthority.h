// A test CA of the process and a certificate for 127.0.0.1 that it signed, for the HTTPS server doubles
// on cpp-httplib; clients trust the CA by adding its PEM to their default SSL configuration.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <QByteArray>

namespace twtest {

// Made once per process; never freed.
X509* testServerCertificate();
EVP_PKEY* testServerKey();

// The PEM of the CA that signed the server's certificate.
QByteArray testCaCertificatePem();

} // namespace twtest
