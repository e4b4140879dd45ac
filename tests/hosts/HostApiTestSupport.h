// Shared pieces of the host API tests: the test host's certificates (made once per process), a test
// host on a loopback address of the test's own, and NvHTTP objects pointed at it.
#pragma once

#include "HostApiServer.h"
#include "NvHTTP.h"

#include <memory>
#include <string>
#include <vector>

namespace twtest {

const twtesthost::HostApiCertificates& hostApiCertificates();

// The pinned form of a PEM certificate.
QSslCertificate qtCertificate(const twtesthost::PemIdentity& identity);

// A loopback address 127.0.0.10 to 127.0.0.199 chosen from the running test's name, so that parallel
// tests keep apart; fixed-port hosts use addresses of their own above that range.
std::string testLoopbackAddress();

// A test host on `config.address` (testLoopbackAddress() when empty).
std::unique_ptr<twtesthost::HostApiServer> startHostApi(twtesthost::HostApiConfig config = {});

// An NvHTTP for the host: its HTTP port, `httpsPort`, the given pin and the client's unique id.
std::unique_ptr<NvHTTP> hostClient(const twtesthost::HostApiServer& host, quint16 httpsPort,
                                   const QSslCertificate& pin, bool useClientUniqueId = true);

// The openssl tool's standard output for `arguments` with `input` on its standard input; empty when it
// fails or does not finish within a minute.
QByteArray runOpenssl(const QStringList& arguments, const QByteArray& input = QByteArray());

// The schemes of the requests the host received, in order.
std::vector<std::string> requestSchemes(const twtesthost::HostApiServer& host);

} // namespace twtest
