// The web server that publishes a gamepad mapping database, as a test double: HTTPS on cpp-httplib with
// a certificate for 127.0.0.1 from a test CA of its own, answering the database path as each case asks
// and recording every request's headers.
#pragma once

#include <QByteArray>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace twtest {

enum class MappingAnswer {
    Body,         // 200 with the configured body
    NotModified,  // 304
    ServerError,  // 500
    EmptyBody,    // 200 without a body
    OversizedBody // 200 with a chunked body of 9 MiB
};

class MappingServer {
  public:
    explicit MappingServer(MappingAnswer answer, std::string body = {});
    ~MappingServer();

    // "127.0.0.1:<port>", the value of the host setting.
    QByteArray hostSetting() const;

    // The headers of each request so far, names in lower case.
    std::vector<std::multimap<std::string, std::string>> requests() const;

    // The PEM of the CA that signed the server's certificate.
    static QByteArray caCertificatePem();

  private:
    MappingAnswer answer_;
    std::string body_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::multimap<std::string, std::string>> requests_;
};

} // namespace twtest
