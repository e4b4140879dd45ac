// Sunshine's web interface as a test double, on cpp-httplib over TLS at address:47990: "/api/pin" with
// HTTP Basic authentication of the administrator. GET lists the stage-1 requests that the pairing side
// holds as {"pairings":[{"id":…}]}; a POST whose body is exactly
// {"name":"Pebblecast","pairing_id":"<a listed id>","pin":"<four digits>"} releases that request with
// the PIN. Every Authorization header and POST body is recorded; variants misbehave on request.
#pragma once

#include "HostApiCertificates.h"
#include "HostApiPairing.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace twtesthost {

enum class WebVariant {
    Honest,
    Get500,            // every GET answers 500
    TwoPending,        // a second, made-up request is listed beside the real ones
    EmptyIdBesideReal, // an element with an empty id is listed first
    Post404Gone,       // the POST releases the request, then answers 404
    Post404Pending,    // the POST answers 404 and leaves the request waiting
    PostNeverAnswers,  // the POST releases the request and never answers
    EndlessList,       // every GET answers a body that does not end until the client goes away
};

struct SunshineWebConfig {
    std::string address; // one 127.0.0.x (or ::1) per test
    std::string user = "admin";
    std::string password;
    int refusalStatus = 401; // the answer to wrong or missing credentials: 401 or 403
    WebVariant variant = WebVariant::Honest;
};

inline constexpr int SUNSHINE_WEB_PORT = 47990;

class SunshineWebInterface {
  public:
    // Serves as `identity`; throws std::runtime_error when it cannot listen.
    SunshineWebInterface(const PemIdentity& identity, HostApiPairing& pairing, SunshineWebConfig config);
    // Ends a held POST and stops the server.
    ~SunshineWebInterface();
    SunshineWebInterface(const SunshineWebInterface&) = delete;
    SunshineWebInterface& operator=(const SunshineWebInterface&) = delete;

    std::vector<std::string> authorizations() const;
    std::vector<std::string> postedBodies() const;
    int getCount() const;
    // The PIN of the last accepted POST, or empty.
    std::string approvedPin() const;

  private:
    bool authorized(const httplib::Request& request, httplib::Response& response);
    void list(const httplib::Request& request, httplib::Response& response);
    void approve(const httplib::Request& request, httplib::Response& response);

    HostApiPairing& pairing_;
    const SunshineWebConfig config_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    std::vector<std::string> authorizations_;
    std::vector<std::string> postedBodies_;
    int gets_ = 0;
    std::string approvedPin_;
};

// "Basic " and the Base64 of "user:password", computed with OpenSSL.
std::string basicAuthorization(const std::string& user, const std::string& password);

} // namespace twtesthost
