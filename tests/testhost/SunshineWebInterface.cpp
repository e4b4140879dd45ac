/*
 * Serves a pairing list and a PIN approval over TLS, working on the pending requests of a shared
 * HostApiPairing object. Each request passes authorized() first, then goes to list() or approve(),
 * where the configured variant decides how the answer deviates. Handlers run on the server's
 * threads while a test reads the records, so mutex_ guards the recorded data and the stop flag.
 * The pairing object is held by reference and must outlive this one.
 */
#include "SunshineWebInterface.h"

#include "HostApiServer.h"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace twtesthost {

namespace {

constexpr auto FAKE_PENDING_ID = "made-up-request";
constexpr size_t PIN_DIGITS = 4;
constexpr size_t ENDLESS_CHUNK_BYTES = 64 * 1024;

// Ids are inserted without escaping, so they must not contain quotes or backslashes. The ids a and
// b give {"pairings":[{"id":"a"},{"id":"b"}]}, and no ids give an empty array.
std::string pairingsJson(const std::vector<std::string>& ids) {
    std::string json = "{\"pairings\":[";
    for (size_t i = 0; i < ids.size(); ++i) {
        json += (i ? ",{\"id\":\"" : "{\"id\":\"") + ids[i] + "\"}";
    }
    return json + "]}";
}

// The PIN of a body that is exactly the approval of `id`, or empty.
std::string approvedPinOf(const std::string& body, const std::string& id) {
    const std::string prefix = "{\"name\":\"Pebblecast\",\"pairing_id\":\"" + id + "\",\"pin\":\"";
    const std::string suffix = "\"}";
    // The size is checked first, which fixes where the suffix must begin and keeps both
    // comparisons in range. The match is textual, so equivalent JSON with other spacing or key
    // order is refused.
    if (body.size() != prefix.size() + PIN_DIGITS + suffix.size() ||
        body.compare(0, prefix.size(), prefix) != 0 ||
        body.compare(prefix.size() + PIN_DIGITS, suffix.size(), suffix) != 0) {
        return std::string();
    }
    const std::string pin = body.substr(prefix.size(), PIN_DIGITS);
    for (char digit : pin) {
        // The cast is needed because isdigit is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(digit))) {
            return std::string();
        }
    }
    return pin;
}

} // namespace

std::string basicAuthorization(const std::string& user, const std::string& password) {
    const std::string plain = user + ":" + password;
    // Base64 turns every started group of 3 bytes into 4 characters, and EVP_EncodeBlock also
    // writes a terminating NUL. The 10 bytes of "admin:pass" need 4 * 4 + 1 = 17 bytes; the resize
    // to 16 then drops the NUL.
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()));
    encoded.resize(size_t(length));
    return "Basic " + encoded;
}

SunshineWebInterface::SunshineWebInterface(const PemIdentity& identity, HostApiPairing& pairing,
                                           SunshineWebConfig config)
    : pairing_(pairing), config_(std::move(config)) {
    // The callback captures its own copy of identity, so it does not depend on the caller's
    // reference.
    server_ = std::make_unique<httplib::SSLServer>(
        [identity](SSL_CTX& context) { return useIdentity(context, identity); });
    if (!server_->is_valid()) {
        throw std::runtime_error("web interface: TLS set-up failed");
    }
    server_->Get("/api/pin", [this](const httplib::Request& request, httplib::Response& response) {
        if (authorized(request, response)) {
            list(request, response);
        }
    });
    server_->Post("/api/pin", [this](const httplib::Request& request, httplib::Response& response) {
        if (authorized(request, response)) {
            approve(request, response);
        }
    });
    // Binding happens here rather than on the thread, so a failure can be thrown to the caller
    // while there is no thread to join yet.
    if (!server_->bind_to_port(config_.address, SUNSHINE_WEB_PORT)) {
        throw std::runtime_error("web interface: cannot bind on " + config_.address);
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits for the accept loop, so that clients can connect as soon as the constructor returns
    // and stop() in the destructor meets a running server.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The flag is set and signalled before the server stops, because a POST held in approve() occupies
// a worker thread; the server waits for its workers, and join() would hang.
SunshineWebInterface::~SunshineWebInterface() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    server_->stop();
    thread_.join();
}

bool SunshineWebInterface::authorized(const httplib::Request& request, httplib::Response& response) {
    const std::string header = request.get_header_value("Authorization");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the check, so refused attempts appear too; a missing header is recorded
        // as an empty string.
        authorizations_.push_back(header);
    }
    if (header == basicAuthorization(config_.user, config_.password)) {
        return true;
    }
    response.status = config_.refusalStatus;
    response.set_content("{\"status\":false}", "application/json");
    return false;
}

void SunshineWebInterface::list(const httplib::Request&, httplib::Response& response) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts authorized GETs, including those that a variant answers with an error.
        ++gets_;
    }
    if (config_.variant == WebVariant::Get500) {
        response.status = 500;
        return;
    }
    if (config_.variant == WebVariant::EndlessList) {
        // The provider is called repeatedly with a growing offset, after list() has returned, so
        // it captures nothing. Returning false, at the ceiling or on a failed write, ends the
        // transfer. Spaces are legal before a JSON value, so a parser finds no error in them.
        response.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
            const std::string chunk(ENDLESS_CHUNK_BYTES, ' ');
            return offset < ENDLESS_BODY_CEILING && sink.write(chunk.data(), chunk.size());
        });
        return;
    }
    std::vector<std::string> ids = pairing_.pendingRequests();
    if (config_.variant == WebVariant::TwoPending) {
        ids.push_back(FAKE_PENDING_ID);
    } else if (config_.variant == WebVariant::EmptyIdBesideReal) {
        ids.insert(ids.begin(), std::string());
    }
    response.set_content(pairingsJson(ids), "application/json");
}

void SunshineWebInterface::approve(const httplib::Request& request, httplib::Response& response) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        postedBodies_.push_back(request.body);
    }
    std::string pin;
    // The body is compared with the ids pending now. Ids that list() adds by itself are not added
    // here, so approving one of those matches nothing and ends in 400.
    for (const std::string& id : pairing_.pendingRequests()) {
        pin = approvedPinOf(request.body, id);
        if (!pin.empty()) {
            if (config_.variant != WebVariant::Post404Pending) {
                pairing_.approvePending(id, pin);
            }
            break;
        }
    }
    if (pin.empty()) {
        response.status = 400;
        return;
    }
    // Taken only after approvePending has returned, so the pairing object is never called with
    // mutex_ held. It is a unique_lock because the wait below must release the mutex for the
    // accessors and the destructor.
    std::unique_lock<std::mutex> lock(mutex_);
    // Stored for every matching POST, even when the variant left the request pending.
    approvedPin_ = pin;
    if (config_.variant == WebVariant::PostNeverAnswers) {
        // The predicate also covers a stop that was signalled before the wait began.
        released_.wait(lock, [this] { return stopping_; });
        response.status = 500;
        return;
    }
    // Both variants answer alike; they differ in whether the loop above released the request.
    if (config_.variant == WebVariant::Post404Gone || config_.variant == WebVariant::Post404Pending) {
        response.status = 404;
        return;
    }
    response.set_content("{\"status\":true}", "application/json");
}

// Returns a copy made under the lock, so the caller can go through it while handlers keep
// appending.
std::vector<std::string> SunshineWebInterface::authorizations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return authorizations_;
}

std::vector<std::string> SunshineWebInterface::postedBodies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return postedBodies_;
}

int SunshineWebInterface::getCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gets_;
}

std::string SunshineWebInterface::approvedPin() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return approvedPin_;
}

} // namespace twtesthost
