#include "ReleaseServer.h"
#include "LowerCaseHeaders.h"

#include "TestCertificateAuthority.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace twtest {

void ReleaseServer::countHandshake(const SSL* ssl, int where, int) {
    if ((where & SSL_CB_HANDSHAKE_START) != 0) {
        static_cast<ReleaseServer*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)))->handshakes_++;
    }
}

ReleaseServer::ReleaseServer() {
    server_ = std::make_unique<httplib::SSLServer>(testServerCertificate(), testServerKey());
    if (!server_->is_valid()) {
        throw std::runtime_error("release server: TLS set-up failed");
    }
    SSL_CTX_set_app_data(server_->ssl_context(), this);
    SSL_CTX_set_info_callback(server_->ssl_context(), countHandshake);
    server_->Get("/repos/pebblecast/client/releases/latest",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     std::unique_lock lock(mutex_);
                     requests_.push_back(lowerCaseHeaders(request));
                     switch (answer_) {
                     case ReleaseAnswer::Body:
                         response.set_content(body_, "application/json");
                         break;
                     case ReleaseAnswer::ServerError:
                         response.status = 500;
                         response.set_content(R"({"message":"failure"})", "application/json");
                         break;
                     case ReleaseAnswer::Stall:
                         released_.wait(lock, [this] { return stopping_; });
                         break;
                     case ReleaseAnswer::EndlessBody:
                         response.set_chunked_content_provider(
                             "application/json", [this](size_t, httplib::DataSink& sink) {
                                 const std::string chunk(64 * 1024, ' ');
                                 if (sink.write(chunk.data(), chunk.size())) {
                                     return true;
                                 }
                                 std::lock_guard cutLock(mutex_);
                                 cut_ = true;
                                 return false;
                             });
                         break;
                     }
                 });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("release server: cannot bind");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() that comes before the loop runs would be lost and leave the loop running.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ReleaseServer::~ReleaseServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    server_->stop();
    thread_.join();
}

void ReleaseServer::answer(ReleaseAnswer answer, std::string body) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
    body_ = std::move(body);
}

QByteArray ReleaseServer::queryUrl() const {
    return "https://127.0.0.1:" + QByteArray::number(port_) + "/repos/pebblecast/client/releases/latest";
}

std::vector<std::multimap<std::string, std::string>> ReleaseServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool ReleaseServer::transferCut() const {
    std::lock_guard lock(mutex_);
    return cut_;
}

} // namespace twtest
