/*
 * Builds the test hosts and clients that the host tests run against, and wraps the openssl tool. A
 * host is started with the process-wide certificates and, unless the config names an address, on
 * one hashed from the test's name; a client is then pointed at the address and HTTP port that host
 * reports. Tests read the outcome back from the host's request log.
 */
#include "HostApiTestSupport.h"

#include <gtest/gtest.h>
#include <QProcess>

#include <functional>

namespace twtest {

// Made on the first call; the reference stays valid until the process exits.
const twtesthost::HostApiCertificates& hostApiCertificates() {
    static const twtesthost::HostApiCertificates certificates = twtesthost::makeHostApiCertificates();
    return certificates;
}

QSslCertificate qtCertificate(const twtesthost::PemIdentity& identity) {
    return QSslCertificate(QByteArray::fromStdString(identity.certificatePem), QSsl::Pem);
}

std::string testLoopbackAddress() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
    // The remainder is 0 to 189, so the last octet runs from 10 to 199. Outside a test the name is
    // empty and still hashes to one fixed address.
    return "127.0.0." + std::to_string(10 + std::hash<std::string>()(name) % 190);
}

std::unique_ptr<twtesthost::HostApiServer> startHostApi(twtesthost::HostApiConfig config) {
    if (config.address.empty()) {
        config.address = testLoopbackAddress();
    }
    return std::make_unique<twtesthost::HostApiServer>(hostApiCertificates(), config);
}

std::unique_ptr<NvHTTP> hostClient(const twtesthost::HostApiServer& host, quint16 httpsPort,
                                   const QSslCertificate& pin, bool useClientUniqueId) {
    return std::make_unique<NvHTTP>(
        NvHostAddress(QString::fromStdString(host.address()), quint16(host.httpPort())), httpsPort, pin,
        useClientUniqueId);
}

QByteArray runOpenssl(const QStringList& arguments, const QByteArray& input) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForStarted()) {
        return {};
    }
    openssl.write(input);
    // Sends end-of-file. A command that reads its input to the end would otherwise wait until the
    // timeout below.
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        return {};
    }
    return openssl.readAllStandardOutput();
}

std::vector<std::string> requestSchemes(const twtesthost::HostApiServer& host) {
    std::vector<std::string> schemes;
    for (const auto& request : host.requests()) {
        schemes.push_back(request.scheme);
    }
    return schemes;
}

} // namespace twtest
