// The host's HTTP/HTTPS control API as a test double, on cpp-httplib: serverinfo, applist, appasset,
// launch, resume, cancel, and pair and unpair (HostApiPairing), over plain HTTP and over HTTPS on one
// loopback address. HTTPS asks for the client certificate without verifying it and records it. Every
// request goes into a log; faults make the host misbehave on request. It reports a MAC of zeros and
// only its own loopback address.
#pragma once

#include "HostApiCertificates.h"
#include "HostApiPairing.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace twtesthost {

enum class ApiScheme { Any, Http, Https };

enum class ApiFault {
    None,
    ServiceUnavailableOnce, // HTTP 503 for the next request of the command
    NotXml,
    NoRoot,
    Status401, // status_code inside an HTTP 200 answer
    Status500,
    StatusInvalid, // status_code -1, status_message "Invalid"
    EndlessBody,   // a chunked body that does not end until the client goes away
    AppWithoutId,  // applist: the first entry has no "ID"
    LastAppWithoutTitle,
    EntityBomb, // an answer whose entities expand exponentially
    Hold,       // the request waits, unanswered, until releaseHeld()
};

// An endless body stops here at the latest, so that a client that never aborts still ends.
inline constexpr uint64_t ENDLESS_BODY_CEILING = 256ull << 20;

// What serverinfo reports as "HttpsPort".
enum class HttpsPortReport { Actual, Zero, Absent };

struct ApiRequestRecord {
    std::string scheme; // "http" or "https"
    std::string command;
    std::map<std::string, std::string> arguments; // every query parameter, decoded
    std::string query;                            // the raw query text, in its order
    std::string uniqueId;
    std::string uuid;
    std::string clientCertificatePem; // empty over HTTP or without a certificate
};

struct HostApiApp {
    int id;
    std::string title;
    bool hdr = false;
    bool launchRefused = false; // its launch is answered with status 500, and nothing runs
};

struct HostApiConfig {
    std::string address; // one 127.0.0.x per test
    int httpPort = 0;    // 0: an ephemeral port
    int httpsPort = 0;
    bool presentImpostor = false;
    bool nvidiaMode = false; // "state" carries MJOLNIR
    std::string appVersion;  // empty: "7.1.431.-1" in NVIDIA mode, else "7.1.431.0"
    // HTTPS serverinfo says PairStatus 1 only to a certificate that paired here, not to every client.
    bool pairedClientsOnly = false;
    HttpsPortReport httpsPortReport = HttpsPortReport::Actual;
    std::vector<HostApiApp> apps = {{1, "Desktop", false}, {2, "Steam Big Picture", true}};
    std::string assetPng; // bytes of the box art for every app id
    bool omitSessionUrl = false;
    std::string uniqueId = "0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5";
    std::string hostName = "Tidewatch Test Host";
};

class HostApiServer {
  public:
    HostApiServer(const HostApiCertificates& certificates, HostApiConfig config);
    ~HostApiServer();
    HostApiServer(const HostApiServer&) = delete;
    HostApiServer& operator=(const HostApiServer&) = delete;

    const std::string& address() const { return config_.address; }
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    // The "appversion" serverinfo reports.
    std::string appVersion() const;

    void setFault(const std::string& command, ApiFault fault, ApiScheme scheme = ApiScheme::Any);
    // cancel leaves the app running.
    void setKeepAppOnCancel(bool keep);
    void setRunningApp(int appId);
    int runningApp() const;
    void setApps(std::vector<HostApiApp> apps);
    // What serverinfo reports as "uniqueid" from now on, over the given scheme or both.
    void setUniqueId(const std::string& uniqueId, ApiScheme scheme = ApiScheme::Any);
    // Closes both listeners (the host goes offline: connections are refused) and opens them again on
    // the same ports. Both wait until the change is done; the request log is kept.
    void stopListening();
    void startListening();

    // A launch or resume answers "sessionUrl0" with what onLaunch returns for its request (nothing when
    // empty); a cancel that ends the app calls onCancel. Both run on the server's thread with the
    // server's lock held, so they must not call back into it.
    void setSessionHandlers(std::function<std::string(const ApiRequestRecord&)> onLaunch,
                            std::function<void()> onCancel);

    std::vector<ApiRequestRecord> requests() const;
    // Lets every held request, and every later one, go on.
    void releaseHeld();
    // The pairing side: "pair" and "unpair" requests go there.
    HostApiPairing& pairing() { return *pairing_; }
    // Bytes of endless bodies written so far.
    uint64_t endlessBytesSent() const { return endlessBytes_.load(); }

  private:
    void route(httplib::Server& server, const std::string& scheme);
    void listen();
    void handle(const std::string& scheme, const httplib::Request& request, httplib::Response& response);
    ApiFault takeFault(const std::string& command, const std::string& scheme);
    std::string serverInfo(const std::string& scheme, const std::string& clientCertificatePem) const;
    std::string appList(ApiFault fault) const;
    bool launchRefused(const std::string& appId) const;

    HostApiCertificates certificates_;
    HostApiConfig config_;
    std::unique_ptr<HostApiPairing> pairing_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<httplib::SSLServer> https_;
    std::thread httpThread_;
    std::thread httpsThread_;
    int httpPort_ = 0;
    int httpsPort_ = 0;

    mutable std::mutex mutex_;
    struct FaultEntry {
        std::string command;
        ApiScheme scheme;
        ApiFault fault;
    };
    std::vector<FaultEntry> faults_;
    std::vector<ApiRequestRecord> requests_;
    int runningApp_ = 0;
    bool keepAppOnCancel_ = false;
    bool released_ = false;
    std::function<std::string(const ApiRequestRecord&)> onLaunch_;
    std::function<void()> onCancel_;
    std::condition_variable releasedChanged_;
    std::atomic<uint64_t> endlessBytes_{0};
    std::string httpUniqueId_;
    std::string httpsUniqueId_;
};

// A listening TCP socket that never accepts: connections complete in the kernel and then hear nothing.
class SilentTcpListener {
  public:
    explicit SilentTcpListener(const std::string& address);
    ~SilentTcpListener();
    SilentTcpListener(const SilentTcpListener&) = delete;
    SilentTcpListener& operator=(const SilentTcpListener&) = delete;
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A TCP port on `address` that nothing listens on (bound once, then closed).
int closedTcpPort(const std::string& address);

// A width x height PNG made by the ffmpeg tool; throws std::runtime_error when ffmpeg fails.
std::string makePngWithFfmpeg(int width, int height);

} // namespace twtesthost
