/*
 * Runs the double's two cpp-httplib servers and answers their GET requests through one shared
 * handler. handle logs the request, then looks for a fault that applies, and only then builds the
 * normal answer or passes pairing to HostApiPairing. The log, the faults, the running app and the
 * app list are shared by the server threads and the test's thread under one mutex, which the
 * private helpers expect to be held already. A handler can sleep in a held request or a PIN wait,
 * so such waits have to end before the servers can be stopped. The free-standing helpers at the
 * end supply a silent port, a closed port and a PNG.
 */
#include "HostApiServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace twtesthost {

namespace {

// The endless body grows by 64 KiB per write, so it reaches its 256 MiB ceiling after 4096 writes.
constexpr size_t ENDLESS_CHUNK = 64 * 1024;

// Returns an empty string for plain HTTP, for a TLS client that sent no certificate, and when the
// PEM cannot be written, so callers see one "no certificate" value.
std::string peerCertificatePem(const httplib::Request& request) {
    if (request.ssl == nullptr) {
        return std::string();
    }
    // The get1 form hands over a reference of our own, which is why X509_free follows below.
    X509* certificate = SSL_get1_peer_certificate(request.ssl);
    if (certificate == nullptr) {
        return std::string();
    }
    std::string pem;
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio != nullptr && PEM_write_bio_X509(bio, certificate) == 1) {
        char* data = nullptr;
        // The pointer leads into the BIO's own buffer, so the text is copied out before the BIO is
        // freed.
        const long size = BIO_get_mem_data(bio, &data);
        pem.assign(data, size_t(size));
    }
    BIO_free(bio);
    X509_free(certificate);
    return pem;
}

// A TLS context with the identity and a client-certificate request that accepts whatever is sent.
bool setUpTls(SSL_CTX& context, const PemIdentity& identity) {
    const bool ok = useIdentity(context, identity);
    // SSL_VERIFY_PEER makes the server ask for a certificate, and a client without one still
    // connects because SSL_VERIFY_FAIL_IF_NO_PEER_CERT is not set. The callback's 1 overrides
    // every chain error; otherwise a self-signed client certificate would end the handshake before
    // a handler could record it.
    SSL_CTX_set_verify(&context, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    return ok;
}

// Text goes in verbatim, so it may hold nested elements, but a literal & or < must be escaped by
// the caller.
std::string element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}

std::string answer(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><root status_code=\"200\">" + body + "</root>";
}

// Each level refers ten times to the one below: e1 is 10 copies of "bomb", e2 is 100, and e12 is
// 10^12 copies, about 4 TB of text from a document under 1 KB. The hostname element refers to e12,
// so a parser that expands entities meets the full growth.
std::string entityBomb() {
    std::string document = "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY e0 \"bomb\">";
    for (int level = 1; level <= 12; ++level) {
        document += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int copy = 0; copy < 10; ++copy) {
            document += "&e" + std::to_string(level - 1) + ";";
        }
        document += "\">";
    }
    return document + "]><root status_code=\"200\"><hostname>&e12;</hostname><HttpsPort>1</HttpsPort></root>";
}

} // namespace

// The initialisers run in the order the members are declared: certificates_ and config_ come
// before pairing_, which needs both, since appVersion() reads config_. listen() waits for the body
// because its threads use the mutex and the other members at once.
HostApiServer::HostApiServer(const HostApiCertificates& certificates, HostApiConfig config)
    : certificates_(certificates), config_(std::move(config)),
      pairing_(std::make_unique<HostApiPairing>(certificates_, appVersion())), httpPort_(config_.httpPort),
      httpsPort_(config_.httpsPort), httpUniqueId_(config_.uniqueId), httpsUniqueId_(config_.uniqueId) {
    listen();
}

// The waits end first: stopListening joins the server threads, and those cannot finish while a
// handler sleeps in a held request or in stage 1.
HostApiServer::~HostApiServer() {
    releaseHeld();
    pairing_->shutdown();
    stopListening();
}

void HostApiServer::listen() {
    http_ = std::make_unique<httplib::Server>();
    // The TLS callback captures this identity by copy, so it does not depend on the reference.
    const PemIdentity& identity = config_.presentImpostor ? certificates_.impostor : certificates_.host;
    https_ = std::make_unique<httplib::SSLServer>(
        [identity](SSL_CTX& context) { return setUpTls(context, identity); });
    // A failed certificate or key set-up shows up here, as the constructor of SSLServer does not
    // report it.
    if (!https_->is_valid()) {
        throw std::runtime_error("test host: TLS set-up failed");
    }
    route(*http_, "http");
    route(*https_, "https");
    // Port 0 lets the system choose, and the chosen number is stored over the 0. A later listen()
    // therefore takes the bind_to_port branch and returns to the same port. Failure gives -1 on
    // both branches, which the check below turns into an exception.
    httpPort_ = httpPort_ == 0 ? http_->bind_to_any_port(config_.address)
                               : (http_->bind_to_port(config_.address, httpPort_) ? httpPort_ : -1);
    httpsPort_ = httpsPort_ == 0 ? https_->bind_to_any_port(config_.address)
                                 : (https_->bind_to_port(config_.address, httpsPort_) ? httpsPort_ : -1);
    if (httpPort_ <= 0 || httpsPort_ <= 0) {
        throw std::runtime_error("test host: cannot bind on " + config_.address);
    }
    httpThread_ = std::thread([this] { http_->listen_after_bind(); });
    httpsThread_ = std::thread([this] { https_->listen_after_bind(); });
    // A stop() that comes before a server's loop runs would be lost and leave the loop running.
    while (!http_->is_running() || !https_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HostApiServer::stopListening() {
    // A null http_ marks the stopped state, so a second stop, such as the destructor's after a
    // test's own, does nothing.
    if (!http_) {
        return;
    }
    http_->stop();
    https_->stop();
    // Joining waits for the handlers too. A request that is held or waits for a PIN blocks here
    // until releaseHeld(), a PIN or the pairing's shutdown lets it go. The server objects may be
    // destroyed only afterwards, since the threads run inside them.
    httpThread_.join();
    httpsThread_.join();
    http_.reset();
    https_.reset();
}

void HostApiServer::startListening() {
    // Does nothing while the servers are up; otherwise listen() reuses the ports stored by the
    // first start.
    if (!http_) {
        listen();
    }
}

void HostApiServer::setApps(std::vector<HostApiApp> apps) {
    // Handlers walk the app list under this mutex, so a replacement never happens in the middle of
    // an answer.
    std::lock_guard<std::mutex> lock(mutex_);
    config_.apps = std::move(apps);
}

void HostApiServer::setUniqueId(const std::string& uniqueId, ApiScheme scheme) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each test excludes only the opposite scheme, so Any passes both and changes both ids.
    if (scheme != ApiScheme::Https) {
        httpUniqueId_ = uniqueId;
    }
    if (scheme != ApiScheme::Http) {
        httpsUniqueId_ = uniqueId;
    }
}

void HostApiServer::route(httplib::Server& server, const std::string& scheme) {
    // Matches a single path segment of word characters, which handle reads as matches[1]:
    // "/serverinfo" gives "serverinfo". A path such as "/a/b" does not match and so never reaches
    // the log. The scheme is captured by value because it outlives this call.
    server.Get(R"(/(\w+))", [this, scheme](const httplib::Request& request, httplib::Response& response) {
        handle(scheme, request, response);
    });
}

void HostApiServer::setFault(const std::string& command, ApiFault fault, ApiScheme scheme) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Entries are appended and takeFault uses the first match, so a lasting fault hides those
    // added later for the same command and scheme.
    faults_.push_back(FaultEntry{command, scheme, fault});
}

void HostApiServer::setKeepAppOnCancel(bool keep) {
    std::lock_guard<std::mutex> lock(mutex_);
    keepAppOnCancel_ = keep;
}

// An id of 0 means that no app runs, and serverinfo then reports the host as free.
void HostApiServer::setRunningApp(int appId) {
    std::lock_guard<std::mutex> lock(mutex_);
    runningApp_ = appId;
}

int HostApiServer::runningApp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return runningApp_;
}

// Either handler may be empty: a launch then answers with the fixed rtsp URL on port 48010, and a
// cancel just clears the running app.
void HostApiServer::setSessionHandlers(std::function<std::string(const ApiRequestRecord&)> onLaunch,
                                       std::function<void()> onCancel) {
    std::lock_guard<std::mutex> lock(mutex_);
    onLaunch_ = std::move(onLaunch);
    onCancel_ = std::move(onCancel);
}

void HostApiServer::releaseHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is never cleared, so a later Hold fault passes straight through. It is set under
    // the mutex so that a handler about to sleep cannot miss the notification.
    released_ = true;
    releasedChanged_.notify_all();
}

std::vector<ApiRequestRecord> HostApiServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, since the handlers go on appending while the test reads.
    return requests_;
}

// Needs the mutex held, as it may change the list. With ServiceUnavailableOnce and then Status500
// set for "applist", the first request gets 503 and is struck off, and each later one gets 500.
ApiFault HostApiServer::takeFault(const std::string& command, const std::string& scheme) {
    for (auto entry = faults_.begin(); entry != faults_.end(); ++entry) {
        const bool schemeMatches = entry->scheme == ApiScheme::Any ||
                                   (entry->scheme == ApiScheme::Http && scheme == "http") ||
                                   (entry->scheme == ApiScheme::Https && scheme == "https");
        if (entry->command == command && schemeMatches) {
            const ApiFault fault = entry->fault;
            if (fault == ApiFault::ServiceUnavailableOnce) {
                // Erasing invalidates the iterator, which is fine only because the fault was
                // copied before and the loop is left at once.
                faults_.erase(entry);
            }
            return fault;
        }
    }
    return ApiFault::None;
}

void HostApiServer::handle(const std::string& scheme, const httplib::Request& request,
                           httplib::Response& response) {
    ApiRequestRecord record;
    record.scheme = scheme;
    record.command = request.matches[1];
    for (const auto& [name, value] : request.params) {
        // The map keeps one value per name; the raw query below still shows repeats and the order.
        record.arguments[name] = value;
    }
    const size_t queryStart = request.target.find('?');
    // Cut from the undecoded target: "/launch?appid=1&uuid=x" gives "appid=1&uuid=x".
    record.query = queryStart == std::string::npos ? std::string() : request.target.substr(queryStart + 1);
    record.uniqueId = request.get_param_value("uniqueid");
    record.uuid = request.get_param_value("uuid");
    record.clientCertificatePem = peerCertificatePem(request);

    std::unique_lock<std::mutex> lock(mutex_);
    // Logged before any fault applies, so requests that are refused, held or broken appear in the
    // log as well.
    requests_.push_back(record);
    const std::string& command = record.command;
    ApiFault fault = takeFault(command, scheme);
    // A refused app counts only when no fault was set for the request, so an explicit fault takes
    // precedence.
    if (fault == ApiFault::None && command == "launch" && launchRefused(request.get_param_value("appid"))) {
        fault = ApiFault::Status500;
    }
    if (fault == ApiFault::Hold) {
        // The wait gives up the mutex while it sleeps, so other requests and releaseHeld() can
        // proceed. Afterwards the request is answered as if it had no fault.
        releasedChanged_.wait(lock, [this] { return released_; });
        fault = ApiFault::None;
    }

    // Faults that replace the whole answer return from here. AppWithoutId and LastAppWithoutTitle
    // take the default branch and are passed on to appList; other commands ignore them.
    switch (fault) {
    case ApiFault::ServiceUnavailableOnce:
        response.status = 503;
        return;
    case ApiFault::NotXml:
        response.set_content("this is not XML at all {", "text/plain");
        return;
    case ApiFault::NoRoot:
        response.set_content("<?xml version=\"1.0\"?><answer status_code=\"200\"/>", "text/xml");
        return;
    case ApiFault::Status401:
        response.set_content("<root status_code=\"401\" status_message=\"The client is not authorized\"/>",
                             "text/xml");
        return;
    case ApiFault::Status500:
        response.set_content("<root status_code=\"500\" status_message=\"Internal failure\"/>", "text/xml");
        return;
    case ApiFault::StatusInvalid:
        response.set_content("<root status_code=\"-1\" status_message=\"Invalid\"/>", "text/xml");
        return;
    case ApiFault::EntityBomb:
        response.set_content(entityBomb(), "text/xml");
        return;
    case ApiFault::EndlessBody:
        // Sent as a type that the server does not compress, so every byte crosses the wire.
        response.set_chunked_content_provider("application/octet-stream",
                                              [this](size_t, httplib::DataSink& sink) {
                                                  static const std::string chunk(ENDLESS_CHUNK, 'x');
                                                  // httplib calls this provider after handle has
                                                  // returned and the mutex is free, hence the atomic
                                                  // counter. The count covers all endless bodies of
                                                  // this server together, so once the ceiling is
                                                  // reached a further one ends at once.
                                                  if (endlessBytes_.load() >= ENDLESS_BODY_CEILING) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  // A failed write means the client has gone;
                                                  // returning false ends the response, and the chunk
                                                  // is not counted.
                                                  if (!sink.write(chunk.data(), chunk.size())) {
                                                      return false;
                                                  }
                                                  endlessBytes_ += chunk.size();
                                                  return true;
                                              });
        return;
    default:
        break;
    }

    if (command == "pair" || command == "unpair") {
        // Stage 1 waits for the PIN, so the host's other requests must not wait behind it.
        lock.unlock();
        response.set_content(pairing_->handle(scheme, command, record.arguments, record.clientCertificatePem),
                             "text/xml");
    } else if (command == "serverinfo") {
        response.set_content(serverInfo(scheme, record.clientCertificatePem), "text/xml");
    } else if (command == "applist") {
        response.set_content(appList(fault), "text/xml");
    } else if (command == "appasset") {
        response.set_content(config_.assetPng, "image/png");
    } else if (command == "launch" || command == "resume") {
        // The id is not looked up in the app list, and a missing or non-numeric one reads as 0.
        runningApp_ = std::atoi(request.get_param_value("appid").c_str());
        const std::string url = onLaunch_ ? onLaunch_(record) : "rtsp://" + config_.address + ":48010";
        // The condition groups as (omitSessionUrl or empty URL). onLaunch has already run by then,
        // so omitting the URL does not suppress the handler.
        const std::string session =
            config_.omitSessionUrl || url.empty() ? std::string() : element("sessionUrl0", url);
        response.set_content(answer(session + element("gamesession", "1")), "text/xml");
    } else if (command == "cancel") {
        // With the app kept, the client still reads cancel=1, but serverinfo goes on naming the
        // app and onCancel is not called.
        if (!keepAppOnCancel_) {
            runningApp_ = 0;
            if (onCancel_) {
                onCancel_();
            }
        }
        response.set_content(answer(element("cancel", "1")), "text/xml");
    } else {
        response.status = 404;
    }
}

// Reads only configuration that stays fixed after construction, so it needs no lock. The same
// string chooses the pairing hash, which keeps the reported version and the pairing in step.
std::string HostApiServer::appVersion() const {
    if (!config_.appVersion.empty()) {
        return config_.appVersion;
    }
    return config_.nvidiaMode ? "7.1.431.-1" : "7.1.431.0";
}

std::string HostApiServer::serverInfo(const std::string& scheme,
                                      const std::string& clientCertificatePem) const {
    // Plain HTTP always reports PairStatus 0. Over HTTPS the answer is 1 for everyone unless
    // pairedClientsOnly is set; then the certificate must have passed stage 5.
    const bool paired =
        scheme == "https" && (!config_.pairedClientsOnly || pairing_->isPaired(clientCertificatePem));
    const bool busy = runningApp_ != 0;
    // The two parts join into, for example, "SUNSHINE_SERVER_BUSY" or "MJOLNIR_STATE_SERVER_FREE".
    std::string state = config_.nvidiaMode ? "MJOLNIR_STATE" : "SUNSHINE";
    state += busy ? "_SERVER_BUSY" : "_SERVER_FREE";
    std::string body = element("hostname", config_.hostName) + element("appversion", appVersion()) +
                       element("GfeVersion", "3.23.0.74") +
                       element("uniqueid", scheme == "https" ? httpsUniqueId_ : httpUniqueId_) +
                       element("mac", "00:00:00:00:00:00") + element("LocalIP", config_.address) +
                       element("ExternalIP", "") + element("ExternalPort", std::to_string(httpPort_)) +
                       element("MaxLumaPixelsHEVC", "1869449984") +
                       element("ServerCodecModeSupport", "3843") + element("gputype", "Test GPU") +
                       element("PairStatus", paired ? "1" : "0") +
                       element("currentgame", std::to_string(runningApp_)) + element("state", state);
    // Only the reported port varies; the HTTPS server keeps listening on the real one.
    switch (config_.httpsPortReport) {
    case HttpsPortReport::Actual:
        body += element("HttpsPort", std::to_string(httpsPort_));
        break;
    case HttpsPortReport::Zero:
        body += element("HttpsPort", "0");
        break;
    case HttpsPortReport::Absent:
        break;
    }
    body += "<SupportedDisplayMode>";
    const int modes[][3] = {{1920, 1080, 60}, {2560, 1440, 120}};
    for (const auto& mode : modes) {
        body += "<DisplayMode>" + element("Width", std::to_string(mode[0])) +
                element("Height", std::to_string(mode[1])) + element("RefreshRate", std::to_string(mode[2])) +
                "</DisplayMode>";
    }
    return answer(body + "</SupportedDisplayMode>");
}

bool HostApiServer::launchRefused(const std::string& appId) const {
    for (const HostApiApp& app : config_.apps) {
        // Ids are compared as text, so "01" does not match app 1. An id that is not in the list is
        // not refused.
        if (app.launchRefused && std::to_string(app.id) == appId) {
            return true;
        }
    }
    return false;
}

std::string HostApiServer::appList(ApiFault fault) const {
    std::string body;
    for (size_t i = 0; i < config_.apps.size(); ++i) {
        const HostApiApp& app = config_.apps[i];
        const bool dropId = fault == ApiFault::AppWithoutId && i == 0;
        // Comparing i + 1 with the size avoids subtracting from it. In a list of one app the first
        // entry is also the last, so either fault hits it.
        const bool dropTitle = fault == ApiFault::LastAppWithoutTitle && i + 1 == config_.apps.size();
        body += "<App>" + (dropTitle ? std::string() : element("AppTitle", app.title)) +
                (dropId ? std::string() : element("ID", std::to_string(app.id))) +
                element("IsHdrSupported", app.hdr ? "1" : "0") + element("IsAppCollectorGame", "0") +
                "</App>";
    }
    return answer(body);
}

SilentTcpListener::SilentTcpListener(const std::string& address) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialised, so the port is 0 and the system picks one; getsockname below reads it back
    // into the same structure.
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    socklen_t length = sizeof(bound);
    // Each step runs only if those before it succeeded. The backlog of 16 limits how many clients
    // can be connected at a time, because none is ever accepted.
    if (fd_ < 0 || inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        if (fd_ >= 0) {
            close(fd_);
        }
        throw std::runtime_error("silent listener: cannot listen on " + address);
    }
    // The socket address holds the port in network byte order.
    port_ = ntohs(bound.sin_port);
}

SilentTcpListener::~SilentTcpListener() {
    close(fd_);
}

// The socket is bound but never put into listening state, so connections to the port are refused.
// Nothing reserves the number after the close, so use it promptly.
int closedTcpPort(const std::string& address) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    socklen_t length = sizeof(bound);
    const bool ok = fd >= 0 && inet_pton(AF_INET, address.c_str(), &bound.sin_addr) == 1 &&
                    bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0;
    if (fd >= 0) {
        close(fd);
    }
    if (!ok) {
        throw std::runtime_error("cannot find a closed port on " + address);
    }
    return ntohs(bound.sin_port);
}

std::string makePngWithFfmpeg(int width, int height) {
    // -nostdin keeps ffmpeg from reading the test's own input, and the single frame goes to
    // standard output, which the pipe reads.
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=" + std::to_string(width) +
        "x" + std::to_string(height) + " -frames:v 1 -c:v png -f image2pipe - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run ffmpeg");
    }
    std::string png;
    char chunk[4096];
    size_t read = 0;
    while ((read = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        // PNG data contains zero bytes, so the length comes from fread and not from a terminator.
        png.append(chunk, read);
    }
    // popen starts a shell, so a missing ffmpeg shows only here, as a non-zero exit status.
    // Anything shorter than the 8-byte PNG signature is rejected too.
    if (pclose(pipe) != 0 || png.size() < 8) {
        throw std::runtime_error("ffmpeg failed to make a PNG");
    }
    return png;
}

} // namespace twtesthost
