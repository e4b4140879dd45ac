/*
 * Runs a complete test host in the foreground until a client has launched and quit an app, then
 * reports what happened and turns it into an exit code. The calling thread polls the host every 50
 * ms and prints new arrivals, while a second thread enters the PIN when a client asks for it.
 * Serving has two phases under one deadline: waiting for the first launch and quit, then waiting
 * for a quiet spell. The summary and the exit code are worked out after the PIN thread has been
 * joined.
 */
#include "WholeHostMode.h"

#include "SunshineWebInterface.h"
#include "TestHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

namespace twtest {

namespace {

using namespace std::chrono_literals;

constexpr int kHttpPort = 47989;
constexpr int kHttpsPort = 47984;
// Longer than a polling pass of the client.
constexpr auto kQuietAfterQuit = 5s;

// Prints the API requests and pairing stages that came since the last call, as they come.
class ArrivalLog {
  public:
    // Keeps a reference only, so the host must outlive the log.
    explicit ArrivalLog(TestHost& host) : host_(host) {}

    // Each list has its own count of entries already printed, and a call prints just those beyond
    // it. Requests, keys and stages therefore come out grouped by kind within one call, not in
    // their order of arrival. The flush lets a reader on a pipe follow along.
    void printNew() {
        const auto requests = host_.api().requests();
        for (; requestsPrinted_ < requests.size(); ++requestsPrinted_) {
            const auto& request = requests[requestsPrinted_];
            const auto mode = request.arguments.find("mode");
            const auto app = request.arguments.find("appid");
            printf("host: request %s%s%s%s%s%s\n", request.command.c_str(),
                   request.scheme == "https" ? "(https)" : "",
                   mode == request.arguments.end() ? "" : " mode ",
                   mode == request.arguments.end() ? "" : mode->second.c_str(),
                   app == request.arguments.end() ? "" : " of app ",
                   app == request.arguments.end() ? "" : app->second.c_str());
        }
        printNewKeys();
        const auto stages = host_.pairing().stages();
        for (; stagesPrinted_ < stages.size(); ++stagesPrinted_) {
            printf("host: pairing stage %d (%s)\n", stages[stagesPrinted_].stage,
                   stages[stagesPrinted_].scheme.c_str());
        }
        fflush(stdout);
    }

  private:
    void printNewKeys() {
        const auto session = host_.session();
        // A new launch brings a new session whose events count from 0. Holding the shared_ptr
        // keeps the old session alive, so a new one can't reuse its address and pass for it.
        if (session != keysSession_) {
            keysSession_ = session;
            keysSeen_ = 0;
        }
        if (!session) {
            return;
        }
        const auto events = session->inputEvents();
        // keysSeen_ counts events of all kinds, not just keys, since it is an index into the whole
        // list.
        for (; keysSeen_ < events.size(); ++keysSeen_) {
            const HostInputEvent& event = events[keysSeen_];
            if (event.kind == HostInputEvent::Kind::Key) {
                printf("host: key %s 0x%02X\n", event.action == 3 ? "down" : "up", event.keyCode);
            }
        }
    }

    TestHost& host_;
    size_t requestsPrinted_ = 0;
    size_t stagesPrinted_ = 0;
    std::shared_ptr<TestHostSession> keysSession_;
    size_t keysSeen_ = 0;
};

} // namespace

// Returns 0 only if an app was launched, streamed and is no longer running and, when a PIN was
// given, the pairing succeeded; a failed setup returns 1 at once. An empty pin, webPassword or
// refusedApp leaves out the part it stands for.
int serveWholeHost(const TestHostSessionConfig& session, const std::string& pin, int waitSeconds,
                   const std::string& webPassword, const std::string& refusedApp, bool clipFromMode) {
    TestHostConfig config;
    config.clipFromMode = clipFromMode;
    config.api.address = session.address;
    config.api.pairedClientsOnly = true;
    config.api.appVersion = session.appVersion;
    config.api.httpPort = kHttpPort;
    config.api.httpsPort = kHttpsPort;
    config.session = session;
    // The extra app gets the highest id plus one, so it can't clash: ids 1 and 4 give 5, and an
    // empty list gives 1. It has to be added before the host is built from config.
    if (!refusedApp.empty()) {
        int id = 0;
        for (const twtesthost::HostApiApp& app : config.api.apps) {
            id = std::max(id, app.id);
        }
        config.api.apps.push_back({id + 1, refusedApp, false, true});
    }
    // web is built on the host's pairing object and is declared after host, so it is destroyed
    // first.
    std::unique_ptr<TestHost> host;
    std::unique_ptr<twtesthost::SunshineWebInterface> web;
    // Everything that may throw std::runtime_error during setup happens here, before the PIN
    // thread exists, so the early return leaves no thread to join.
    try {
        config.api.assetPng = twtesthost::makePngWithFfmpeg(320, 180);
        const twtesthost::HostApiCertificates certificates = twtesthost::makeHostApiCertificates();
        host = std::make_unique<TestHost>(certificates, config);
        if (!webPassword.empty()) {
            twtesthost::SunshineWebConfig webConfig;
            webConfig.address = session.address;
            webConfig.password = webPassword;
            web = std::make_unique<twtesthost::SunshineWebInterface>(certificates.host, host->pairing(),
                                                                     webConfig);
        }
    } catch (const std::runtime_error& error) {
        fprintf(stderr, "host: %s\n", error.what());
        return 1;
    }
    printf("ready %s:%d\n", host->address().c_str(), kHttpPort);
    printf("host: API on %s ports %d and %d, %zu frames per launch at %d fps\n", host->address().c_str(),
           kHttpPort, kHttpsPort, session.frameCount, session.fps);
    if (web) {
        printf("host: web interface on https://%s:%d/api/pin\n", host->address().c_str(),
               twtesthost::SUNSHINE_WEB_PORT);
    }
    fflush(stdout);
    ArrivalLog arrivals(*host);

    // The person at the host types the PIN once a client asks for one.
    std::atomic<bool> finished{false};
    std::thread typist;
    if (!pin.empty()) {
        typist = std::thread([&] {
            while (!finished) {
                // Waits in short slices so that the loop notices finished even if no client ever
                // asks. After one PIN the thread ends, so a later request is not answered.
                if (host->pairing().waitForPinRequest(250ms)) {
                    printf("host: a client asks to pair; %s typed at the host\n", pin.c_str());
                    fflush(stdout);
                    host->pairing().enterPin(pin);
                    return;
                }
            }
        });
    }

    // The client is done once it has launched and the app is no longer running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    // No app runs before the first launch either, so runningApp() alone would end the wait at
    // once; sessionsStarted() tells the two cases apart.
    while (!(host->sessionsStarted() > 0 && host->api().runningApp() == 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        arrivals.printNew();
    }
    // The client checks the quit and polls a while longer, and may launch again: serve until it has been
    // quiet for a while with no app running (a client does not poll while it streams).
    size_t requestsSeen = host->api().requests().size();
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < kQuietAfterQuit &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        arrivals.printNew();
        const size_t requests = host->api().requests().size();
        // Any new request or a running app restarts the quiet time. A request 3 seconds into the
        // phase moves its end from 5 to about 8 seconds, unless the deadline comes first.
        if (requests != requestsSeen || host->api().runningApp() != 0) {
            requestsSeen = requests;
            quietSince = std::chrono::steady_clock::now();
        }
    }
    // Must come before the join, which would otherwise never return when no client asked for a
    // PIN.
    finished = true;
    if (typist.joinable()) {
        typist.join();
    }

    printf("host: requests:");
    for (const auto& request : host->api().requests()) {
        printf(" %s%s", request.command.c_str(), request.scheme == "https" ? "(https)" : "");
    }
    printf("\n");
    const twtesthost::PairingChecks checks = host->pairing().checks();
    // Only these two checks decide; the challenge answer and the signature are printed to show how
    // far a pairing got.
    const bool paired = checks.clientProofValid && checks.tlsCertificateMatched;
    if (!pin.empty()) {
        printf(
            "host: pairing %s (client's answer %s, signature %s, proof %s, TLS certificate %s)\n",
            paired ? "completed" : "not completed", checks.challengeAnswerReceived ? "received" : "missing",
            checks.clientSignatureValid ? "valid" : "invalid", checks.clientProofValid ? "valid" : "invalid",
            checks.tlsCertificateMatched ? "matched" : "not matched");
    }
    // Refused launches are reported but don't change the exit code, so a client may be turned away
    // once and still succeed with another app.
    for (const std::string& error : host->launchErrors()) {
        printf("host: launch refused: %s\n", error.c_str());
    }
    const auto latest = host->session();
    // A session must exist as well, since runningApp() is also 0 when nothing was ever launched.
    // An app still running at the deadline makes this false.
    const bool quit = latest != nullptr && host->api().runningApp() == 0;
    if (latest != nullptr && host->streaming()) {
        const TestHostStreamCounts counts = latest->counts();
        printf("host: %zu sessions; the last sent %zu frames and %zu audio packets\n",
               host->sessionsStarted(), counts.videoFrames, counts.audioPackets);
    } else if (latest != nullptr) {
        printf("host: %zu sessions; the last never streamed\n", host->sessionsStarted());
    }
    printf("host: %s\n", quit ? "the client quit the app" : "the client did not launch and quit an app");
    // The conditional operator binds more loosely than &&, so the whole condition picks between 0
    // and 1.
    return quit && host->streaming() && (pin.empty() || paired) ? 0 : 1;
}

} // namespace twtest
