#include "MappingServer.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace twtest {

namespace {

constexpr size_t OVERSIZED_BODY_BYTES = 9u << 20;

struct Freer {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer>;
using Certificate = std::unique_ptr<X509, Freer>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("mapping server certificate: ") + what);
    }
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, "extension");
    X509_EXTENSION_free(extension);
}

Certificate makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                            long serial) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "allocation");
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * 30);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1,
          "name");
    X509* signer = issuer != nullptr ? issuer : certificate.get();
    check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) == 1, "issuer");
    check(X509_set_pubkey(certificate.get(), key) == 1, "public key");
    if (issuer == nullptr) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
        addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    check(X509_sign(certificate.get(), issuerKey, EVP_sha256()) != 0, "signature");
    return certificate;
}

// The test CA and the server's certificate, made once per process.
struct Authority {
    Key caKey{EVP_EC_gen("P-256")};
    Certificate ca;
    Key serverKey{EVP_EC_gen("P-256")};
    Certificate server;

    Authority() {
        check(caKey && serverKey, "keys");
        ca = makeCertificate(caKey.get(), "Tidewatch Test Mapping CA", nullptr, caKey.get(), 1);
        server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2);
    }
};

Authority& authority() {
    static Authority instance;
    return instance;
}

} // namespace

MappingServer::MappingServer(MappingAnswer answer, std::string body)
    : answer_(answer), body_(std::move(body)) {
    Authority& keys = authority();
    server_ = std::make_unique<httplib::SSLServer>(keys.server.get(), keys.serverKey.get());
    if (!server_->is_valid()) {
        throw std::runtime_error("mapping server: TLS set-up failed");
    }
    server_->Get("/SDL_GameControllerDB/gamecontrollerdb.txt",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     {
                         std::lock_guard lock(mutex_);
                         std::multimap<std::string, std::string> headers;
                         for (const auto& [name, value] : request.headers) {
                             std::string lower = name;
                             std::transform(lower.begin(), lower.end(), lower.begin(),
                                            [](unsigned char c) { return char(std::tolower(c)); });
                             headers.emplace(lower, value);
                         }
                         requests_.push_back(std::move(headers));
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
                                 if (sent >= OVERSIZED_BODY_BYTES) {
                                     sink.done();
                                     return true;
                                 }
                                 sent += chunk.size();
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
    server_->stop();
    thread_.join();
}

QByteArray MappingServer::hostSetting() const {
    return "127.0.0.1:" + QByteArray::number(port_);
}

std::vector<std::multimap<std::string, std::string>> MappingServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

QByteArray MappingServer::caCertificatePem() {
    std::unique_ptr<BIO, Freer> bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), authority().ca.get()) == 1, "CA PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

} // namespace twtest
