// The release service as a test double: HTTPS on cpp-httplib on loopback, with the certificate of the
// test CA. It answers the release query with a scripted body, HTTP 500, no answer at all (until it is
// destroyed) or an endless body, and records the headers of every request and counts the TLS
// handshakes begun (a child process cannot be made to trust the test CA).
#pragma once

#include <openssl/ssl.h>
#include <QByteArray>

#include <atomic>
#include <condition_variable>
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

enum class ReleaseAnswer { Body, ServerError, Stall, EndlessBody };

class ReleaseServer {
  public:
    ReleaseServer();
    ~ReleaseServer();

    void answer(ReleaseAnswer answer, std::string body = {});

    // "https://127.0.0.1:<port>/repos/pebblecast/client/releases/latest".
    QByteArray queryUrl() const;

    // The headers of each request so far, names in lower case.
    std::vector<std::multimap<std::string, std::string>> requests() const;

    // Whether the client cut an endless body off.
    bool transferCut() const;

    // The TLS handshakes that clients began, whether or not they then trusted the test CA.
    int handshakes() const { return handshakes_.load(); }

  private:
    static void countHandshake(const SSL* ssl, int where, int ret);

    std::unique_ptr<httplib::SSLServer> server_;
    std::atomic<int> handshakes_{0};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    bool cut_ = false;
    ReleaseAnswer answer_ = ReleaseAnswer::Body;
    std::string body_;
    std::vector<std::multimap<std::string, std::string>> requests_;
};

} // namespace twtest
