/*
 * Runs a small HTTPS server on its own thread and gives the tests what it was asked. The
 * constructor registers the handler, binds a free loopback port, starts the thread and returns
 * once the server is running, so a test can connect straight away. Each request to the database
 * path has its headers recorded under the mutex and then gets the answer chosen at construction.
 * The destructor stops the server and joins the thread.
 */
#include "MappingServer.h"
#include "LowerCaseHeaders.h"

#include "TestCertificateAuthority.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace twtest {

namespace {

// 9 MiB, 9,437,184 bytes, sent as 144 chunks of 64 KiB.
constexpr size_t OVERSIZED_BODY_BYTES = 9u << 20;

} // namespace

MappingServer::MappingServer(MappingAnswer answer, std::string body)
    : answer_(answer), body_(std::move(body)) {
    server_ = std::make_unique<httplib::SSLServer>(testServerCertificate(), testServerKey());
    if (!server_->is_valid()) {
        throw std::runtime_error("mapping server: TLS set-up failed");
    }
    server_->Get("/SDL_GameControllerDB/gamecontrollerdb.txt",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     {
                         // The handler runs on a server thread while a test may call requests().
                         // Recording comes before the answer, so a client that has its reply can
                         // rely on its request being listed.
                         std::lock_guard lock(mutex_);
                         requests_.push_back(lowerCaseHeaders(request));
                     }
                     switch (answer_) {
                     case MappingAnswer::Body:
                         response.set_content(body_, "text/plain");
                         break;
                     case MappingAnswer::NotModified:
                         response.status = 304;
                         break;
                     case MappingAnswer::ServerError:
                         response.status = 500;
                         response.set_content("failure", "text/plain");
                         break;
                     case MappingAnswer::EmptyBody:
                         response.status = 200;
                         break;
                     case MappingAnswer::OversizedBody:
                         response.set_chunked_content_provider(
                             "text/plain", [sent = size_t(0)](size_t, httplib::DataSink& sink) mutable {
                                 const std::string chunk(64 * 1024, '#');
                                 // The count lives in the mutable lambda and carries over from one
                                 // call to the next; once it reaches the limit, done() ends the
                                 // body.
                                 if (sent >= OVERSIZED_BODY_BYTES) {
                                     sink.done();
                                     return true;
                                 }
                                 sent += chunk.size();
                                 // A failed write, as when the client hangs up early, returns
                                 // false and ends the transfer.
                                 return sink.write(chunk.data(), chunk.size());
                             });
                         break;
                     }
                 });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("mapping server: cannot bind");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() that comes before the loop runs would be lost and leave the loop running.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

MappingServer::~MappingServer() {
    // stop() makes the listening call return; joining first would wait forever.
    server_->stop();
    thread_.join();
}

QByteArray MappingServer::hostSetting() const {
    return "127.0.0.1:" + QByteArray::number(port_);
}

std::vector<std::multimap<std::string, std::string>> MappingServer::requests() const {
    // Copies the list under the lock, so the caller's copy is unaffected by later requests.
    std::lock_guard lock(mutex_);
    return requests_;
}

QByteArray MappingServer::caCertificatePem() {
    return testCaCertificatePem();
}

} // namespace twtest
